/*
 * Finds the logs folder, writes UTC time stamps and picks the one crash report to offer at a
 * start. `format_time` keeps to integer arithmetic and the caller's buffer, so a signal handler
 * can call it. `unacknowledged` remembers between runs through the "acknowledged" file, which
 * holds the name it last offered.
 */
#include "crash/reports.h"

#include "base/user_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace crash {
namespace {

void put_digits(char *out, int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; i--) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string default_dir() {
  std::string state = base::user_folder("XDG_STATE_HOME", ".local/state");
  return state.empty() ? state : state + "/logs";
}

void format_time(int64_t seconds, char *out) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
  // 86399 seconds left, which prints as 19691231-235959.
  if (rest < 0) {
    rest += 86400;
    days--;
  }
  // Days to a civil date, eras of 400 years (146,097 days), years starting in March.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  put_digits(out, year, 4);
  put_digits(out + 4, month, 2);
  put_digits(out + 6, day, 2);
  out[8] = '-';
  put_digits(out + 9, rest / 3600, 2);
  put_digits(out + 11, rest / 60 % 60, 2);
  put_digits(out + 13, rest % 60, 2);
}

std::string unacknowledged(const std::string &logs_folder) {
  if (logs_folder.empty())
    return {};
  std::string acknowledged;
  {
    std::ifstream in(logs_folder + "/acknowledged", std::ios::binary);
    acknowledged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  acknowledged.erase(0, std::min(acknowledged.find_first_not_of(SPACE), acknowledged.size()));
  // For a missing or blank file npos + 1 is 0, so the text ends up empty and sorts before every
  // report name.
  acknowledged.erase(acknowledged.find_last_not_of(SPACE) + 1);
  std::string newest;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(logs_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() >= 6 && name.starts_with("crash-") && name.ends_with(".log") && name > acknowledged &&
        name > newest)
      newest = name;
  }
  if (newest.empty())
    return {};
  // If the file cannot be opened the report is still answered, but it stays unrecorded and the
  // next start can offer it again.
  int fd = open((logs_folder + "/acknowledged").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t put = write(fd, newest.data(), newest.size());
    (void)put;
    close(fd);
  }
  return logs_folder + "/" + newest;
}

}  // namespace crash

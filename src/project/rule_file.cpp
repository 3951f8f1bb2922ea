/*
 * Turns a bounded read into a yes or no: a read error or an oversized file gives false.
 */
#include "project/rule_file.h"

#include "base/read_file.h"

namespace project {

bool read_rule_file(std::string_view path, Links links, std::string &out) {
  if (base::read_regular_file(path, MAX_RULE_FILE_BYTES, links == Links::Follow, out) != 0)
    return false;
  if (out.size() <= MAX_RULE_FILE_BYTES)
    return true;
  out.clear();
  return false;
}

}

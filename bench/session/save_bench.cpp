// A window's session save with 100 open documents of which one changed since the last save: the
// main thread's part (capture records, signatures, snapshot of the changed document, the JSON text)
// and the writer thread's part (its payload, "session.json", syncs, removal of the old payload).
// Beside them, the same save with all 100 changed, which is what recognising unchanged documents
// by their signature spares. And rebuilding the 100 documents, 10 of them unsaved, from their files
// and payloads (the restore thread's work before the first frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "session/restore.h"
#include "session/writer.h"
#include "support/temp_dir.h"
#include "text/file_read.h"
#include "text/piece_tree.h"

namespace {

constexpr int DOCUMENTS = 100;

struct Window {
  test_support::Temp_Dir dir;
  std::vector<text::Buffer *> buffers;
  std::vector<const text::Node *> saved;
  std::vector<text::File_Stamp> stamps;
  std::vector<std::string> paths;
  session::Writer writer;

  Window() {
    for (int i = 0; i < DOCUMENTS; i++) {
      std::string body;
      for (int line = 0; line < 400; line++)
        body += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
      paths.push_back(dir.write("src/f" + std::to_string(i) + ".cpp", body));
      text::Opened o = text::open_file(paths.back(), text::DEFAULT_OPEN_OPTIONS);
      buffers.push_back(o.buffer);
      stamps.push_back(o.info.stamp);
      text::retain(o.buffer->root);
      saved.push_back(o.buffer->root);
    }
    session::writer_init(writer, dir / "sessions/bench");
  }
  ~Window() {
    session::writer_destroy(writer);
    for (int i = 0; i < DOCUMENTS; i++) {
      text::release(saved[size_t(i)]);
      text::buffer_destroy(buffers[size_t(i)]);
    }
  }

  void type(int i) {
    text::Buffer *b = buffers[size_t(i)];
    text::transaction_begin(b, text::Edit_Kind::Other);
    text::replace(b, text::length(b) / 2, text::length(b) / 2, "x");
    text::transaction_end(b);
  }

  // The first save, which writes every payload.
  void save_all() {
    session::Session s = capture();
    session::save(writer, s, false);
  }

  session::Session capture() {
    session::Session s;
    session::Layout_Node leaf;
    for (int i = 0; i < DOCUMENTS; i++) {
      session::Tab t;
      t.document = i;
      t.selections = {{100, 100}};
      leaf.tabs.push_back(t);
      session::Document d;
      d.path = paths[size_t(i)];
      d.language = "cpp";
      d.buffer = buffers[size_t(i)];
      d.saved_root = saved[size_t(i)];
      d.stamp = stamps[size_t(i)];
      s.documents.push_back(d);
    }
    leaf.active_tab = 0;
    s.layout = {leaf};
    return s;
  }
};

// Main thread: capture, signatures, snapshots and the JSON text, until the job is on its thread.
void save_main(benchmark::State &state, int changed) {
  Window win;
  win.save_all();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < changed; i++) win.type(i);
    state.ResumeTiming();
    session::Session s = win.capture();
    session::save(win.writer, s, true);
    state.PauseTiming();
    session::finish(win.writer);
    state.ResumeTiming();
  }
}

// Writer thread: the same job's payloads, "session.json", syncs and removals.
void save_writer(benchmark::State &state, int changed) {
  Window win;
  win.save_all();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < changed; i++) win.type(i);
    session::Session s = win.capture();
    auto job = std::make_unique<session::Job>();
    job->folder = win.writer.folder;
    session::prepare(win.writer, *job, s.documents);
    job->json = session::write_text(s);
    state.ResumeTiming();
    session::run(*job);
    state.PauseTiming();
    win.writer.job = std::move(job);
    session::finish(win.writer);
    state.ResumeTiming();
  }
}

void BM_Save100_OneChanged_MainThread(benchmark::State &state) { save_main(state, 1); }
void BM_Save100_OneChanged_WriterThread(benchmark::State &state) { save_writer(state, 1); }
void BM_Save100_AllChanged_MainThread(benchmark::State &state) { save_main(state, DOCUMENTS); }
void BM_Save100_AllChanged_WriterThread(benchmark::State &state) { save_writer(state, DOCUMENTS); }
BENCHMARK(BM_Save100_OneChanged_MainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save100_OneChanged_WriterThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save100_AllChanged_MainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Save100_AllChanged_WriterThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Restore100_TenUnsaved(benchmark::State &state) {
  Window win;
  for (int i = 0; i < 10; i++) win.type(i * 10);
  session::Session s = win.capture();
  session::save(win.writer, s, false);
  std::optional<session::Session> back = session::read(win.dir / "sessions/bench");
  if (!back) {
    state.SkipWithError("no session");
    return;
  }
  std::string folder = win.dir / "sessions/bench";
  for (auto _ : state) {
    for (int i = 0; i < DOCUMENTS; i++) {
      session::Restore_Result r = session::restore_document(*back, folder, i);
      benchmark::DoNotOptimize(r.buffer);
      session::restore_result_free(r);
    }
  }
}
BENCHMARK(BM_Restore100_TenUnsaved)->Unit(benchmark::kMillisecond)->UseRealTime();

}
BENCHMARK_MAIN();

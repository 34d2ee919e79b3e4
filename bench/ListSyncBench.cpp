// A sync list of 10,000 rows scrolled from the top to the bottom, one page at
// a time, with a full repaint after every step (Qt's offscreen platform).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "ui/kit/CQoListSync.h"

namespace {

// Ten thousand rows of 50 pixels each make the content far taller than the 600-pixel list, so the
// scroll covers many pages.
constexpr int kRows = 10000;

// Builds the window and the list with 5 columns and all rows, then shows it and processes events.
// The first layout and paint therefore happen in the constructor, before the timed loop starts.
struct SyncListFixture {
  SyncListFixture() {
    window.resize(820, 600);
    list = new CQoListSync(&window);
    list->setGeometry(0, 0, 820, 600);
    const int widths[] = {300, 150, 200, 100, 60};
    for (int c = 0; c < 5; ++c) list->InsertColumn(c, QString("column %1").arg(c), widths[c]);
    list->SetRowHeight(50);
    list->SetActionImage(367, "PNG");
    list->SetTransferImages(368, 369, "PNG");
    for (int i = 0; i < kRows; ++i) {
      const int row = list->InsertItem(i, QString("Folder %1\n/home/user/folder-%1").arg(i));
      list->SetItemText(row, 1, "3 devices");
      list->SetItemText(row, 2, "-u 10KB/s . 1 . 2 -d 20KB/s . 3 . 4");
      list->SetItemText(row, 3, "Share");
      // i % 2 and i % 3 vary the marks and counts from row to row.
      list->AddRowMark(i % 2);
      list->AddRowCount(i % 3);
      list->AddRowState(CQoListSync::kSpeeds);
      list->SetItemImage(row, 533, "PNG");
    }
    window.show();
    QApplication::processEvents();
  }
  QWidget window;
  // The list has the window as its Qt parent, so the window deletes it.
  CQoListSync* list = nullptr;
};

// Each iteration scrolls from 0 in page steps until the value reaches the maximum. repaint()
// paints at once, unlike update(), so every step's painting falls inside the timed loop. Example:
// maximum 1000 and page step 300 give values 0, 300, 600, 900 and 1200 (clamped by setValue), so 5
// steps.
void BM_SyncListScrollTopToBottom(benchmark::State& state) {
  SyncListFixture f;
  QScrollBar* bar = f.list->verticalScrollBar();
  int64_t steps = 0;
  for (auto _ : state) {
    for (int v = 0;; v += bar->pageStep()) {
      bar->setValue(v);
      f.list->viewport()->repaint();
      ++steps;
      if (v >= bar->maximum()) break;
    }
  }
  // "pages" is averaged per iteration. kIsRate divides steps by the elapsed seconds, and kInvert
  // turns that rate into seconds per step.
  state.counters["pages"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["ms_per_page"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncListScrollTopToBottom)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which picks the platform, so no display is
  // needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Exits with 1 when arguments remain that neither Qt nor the benchmark library took.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

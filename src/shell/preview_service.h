// Previews made off the GUI thread: one worker thread fetches a found file's bytes through its
// engine's data routine (FetchPreview, at most 4 MiB), draws them and paints the image (Qt 6
// renders fonts on any thread); the window gets the image back through a queued signal. The newest
// request wins: a request made while one runs replaces any that waits, and the image of a request
// that is no longer the newest is dropped.
#pragma once

#include <QImage>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "catalogue/file_info.h"
#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"

namespace kestory::shell {

// Fills bitmap with the preview of entry (FetchPreview's contract). Tests put their own in place.
using PreviewFetch = std::function<PreviewResult(const FileInfo& entry, PreviewBitmap& bitmap,
                                                 int32_t available_width, bool hex_view)>;

// The program's fetch: FetchPreview.
PreviewResult FetchEntryPreview(const FileInfo& entry, PreviewBitmap& bitmap,
                                int32_t available_width, bool hex_view);

class PreviewService : public QObject {
  Q_OBJECT

 public:
  explicit PreviewService(PreviewFetch fetch = FetchEntryPreview, QObject* parent = nullptr);
  ~PreviewService() override;
  PreviewService(const PreviewService&) = delete;
  PreviewService& operator=(const PreviewService&) = delete;

  // Asks for the preview of a copy of entry; returns the request's ticket (PreviewReady names
  // it). While held (Hold), nothing is asked and 0 is returned.
  uint64_t Request(const FileInfo& entry, int32_t available_width, bool hex_view);

  // Drops the waiting request, makes the running one's result stale and returns once the worker
  // is idle. While it waits the GUI thread keeps running the calls the worker hands to it (a log
  // line of a read error), so that the two cannot wait for each other. With hold set, further
  // requests are refused until Release: a scan, a restore, or a change of the drive list or the
  // catalogue must not meet a fetch that reads the drives.
  void StopAndWait(bool hold = false);
  void Release();
  bool Held() const;
  // Whether a fetch runs or waits.
  bool Busy() const;
  // The ticket of the newest request (0: none yet).
  uint64_t LatestTicket() const;

 signals:
  // The newest request's outcome: its ticket, its result and the painted image (null unless
  // result is kPreviewShown, and null for an empty drawing).
  void PreviewReady(quint64 ticket, int result, const QImage& image);

 private:
  struct Job {
    uint64_t ticket = 0;
    FileInfo entry;
    int32_t available_width = 0;
    bool hex_view = false;
    PreviewSettings settings;  // taken on the GUI thread, which may change Settings meanwhile
  };

  void WorkerLoop();
  void Deliver(uint64_t ticket, PreviewResult result, const QImage& image);

  PreviewFetch fetch_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a job waits, or the worker is to end
  std::condition_variable idle_;  // the worker finished a job
  std::optional<Job> pending_;
  uint64_t latest_ = 0;
  bool running_ = false;
  bool held_ = false;
  bool ending_ = false;
  std::thread worker_;
};

}  // namespace kestory::shell

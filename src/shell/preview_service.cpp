#include "shell/preview_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <utility>

#include "preview/fetch_preview.h"
#include "shell/preview_painter.h"

namespace kestory::shell {
namespace {

// How long StopAndWait sleeps between two looks at the GUI thread's queue.
constexpr std::chrono::milliseconds kWaitSlice{2};

}  // namespace

PreviewResult FetchEntryPreview(const FileInfo& entry, PreviewBitmap& bitmap,
                                int32_t available_width, bool hex_view) {
  return FetchPreview(entry, &bitmap, available_width, hex_view);
}

PreviewService::PreviewService(PreviewFetch fetch, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), worker_([this] { WorkerLoop(); }) {}

PreviewService::~PreviewService() {
  StopAndWait(true);
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

uint64_t PreviewService::Request(const FileInfo& entry, int32_t available_width, bool hex_view) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (held_ || ending_)
      return 0;
    ticket = ++latest_;
    pending_ = Job{ticket, entry, available_width, hex_view, PreviewSettingsNow(entry.DriveIndex)};
  }
  wake_.notify_one();
  return ticket;
}

void PreviewService::StopAndWait(bool hold) {
  std::unique_lock lock(mutex_);
  pending_.reset();
  // No ticket handed out so far is the newest any more: a running fetch's image is dropped.
  ++latest_;
  if (hold)
    held_ = true;
  while (running_) {
    lock.unlock();
    // The worker may be waiting for the GUI thread (a log line handed over): let it through.
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lock.lock();
    idle_.wait_for(lock, kWaitSlice, [this] { return !running_; });
  }
}

void PreviewService::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
}

bool PreviewService::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool PreviewService::Busy() const {
  std::lock_guard lock(mutex_);
  return running_ || pending_.has_value();
}

uint64_t PreviewService::LatestTicket() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void PreviewService::WorkerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || pending_.has_value(); });
      if (ending_)
        return;
      job = std::move(*pending_);
      pending_.reset();
      running_ = true;
    }
    PreviewBitmap bitmap;
    PreviewResult result = kPreviewRenderFailed;
    try {
      const PreviewSettingsScope settings(std::move(job.settings));
      result = fetch_(job.entry, bitmap, job.available_width, job.hex_view);
    } catch (...) {
      // FetchPreview catches the renderers' errors; anything else still ends as a failed render.
      result = kPreviewRenderFailed;
    }
    if (job.ticket == LatestTicket()) {
      QImage image;
      if (result == kPreviewShown)
        image = PaintPreviewBitmap(bitmap);
      QMetaObject::invokeMethod(
          this, [this, ticket = job.ticket, result, image] { Deliver(ticket, result, image); },
          Qt::QueuedConnection);
    }
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    idle_.notify_all();
  }
}

void PreviewService::Deliver(uint64_t ticket, PreviewResult result, const QImage& image) {
  // A request made after this one was fetched replaces it.
  if (ticket != LatestTicket())
    return;
  emit PreviewReady(ticket, static_cast<int>(result), image);
}

}  // namespace kestory::shell

// The preview: the painter's geometry for each layout, the worker that fetches off the GUI thread
// (the newest request wins, a hold keeps it away from the drives, a log line it hands over does not
// lock the window), and the window's preview panel over a catalogue and over a FAT image made by
// mkfs.fat and mtools holding a deleted PNG and a deleted text file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_engines.h"
#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "platform/registry.h"
#include "platform/volumes.h"
#include "preview/preview_registry.h"
#include "shell/file_list_model.h"
#include "shell/preview_painter.h"
#include "shell/preview_panel.h"
#include "shell/preview_service.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"
#include "support/shell_command.h"

namespace kestory::shell::testing {
namespace {

using kestory::testing::CommandOutput;
using kestory::testing::Quoted;

constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Runs the event loop until done() holds or five seconds have passed.
bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void ProcessFor(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

PixelImage SolidPicture(int width, int height, uint32_t colour) {
  PixelImage picture;
  picture.Width = width;
  picture.Height = height;
  picture.Pixels.assign(static_cast<size_t>(width) * height, colour);
  return picture;
}

int WrappedTextHeight(const std::vector<std::string>& lines, int width) {
  QStringList texts;
  for (const std::string& line : lines)
    texts << QString::fromStdString(line);
  return QFontMetrics(PreviewTextFont())
      .boundingRect(QRect(0, 0, width, kMaxPaintedHeight), kWrapFlags,
                    texts.join(QLatin1Char('\n')))
      .height();
}

// Whether any pixel of the rectangle is darker than light grey (text or picture ink).
bool HasInk(const QImage& image, const QRect& area) {
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 160)
        return true;
    }
  }
  return false;
}

// --- Painter ------------------------------------------------------------------------------------

TEST(PreviewPainterTest, PictureLayoutGeometry) {
  const std::vector<std::string> two_captions = {"Detected format: PNG",
                                                 "Image Dimensions: 40 x 20"};
  const std::vector<std::string> eight_captions(8, "A caption line that wraps in the column");
  struct Case {
    const char* name;
    int picture_width;
    int picture_height;
    std::vector<std::string> captions;
    int expected_width;
  };
  const Case cases[] = {
      {"picture with captions", 64, 32, two_captions, 64 + kCaptionColumnWidth},
      {"captions taller than the picture", 64, 16, eight_captions, 64 + kCaptionColumnWidth},
      {"no picture, a caption", 0, 0, {"Corrupted PNG image"}, kCaptionColumnWidth},
      {"picture alone", 300, 150, {}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewBitmap bitmap;
    bitmap.Layout = PreviewLayout::Picture;
    if (c.picture_width > 0)
      bitmap.Picture = SolidPicture(c.picture_width, c.picture_height, 0xFF2040A0);
    bitmap.Captions = c.captions;
    const QImage image = PaintPreviewBitmap(bitmap);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), c.expected_width);
    const int text_height = c.captions.empty() ? 0 : WrappedTextHeight(c.captions, 195);
    EXPECT_EQ(image.height(), std::max(c.picture_height, text_height));
    if (c.picture_width > 0) {
      EXPECT_EQ(image.pixel(c.picture_width / 2, c.picture_height / 2), 0xFF2040A0u);
    }
    if (c.captions.empty())
      continue;
    // The captions stand in the 195-pixel box at the right, 5 pixels apart from the picture.
    EXPECT_FALSE(HasInk(image, QRect(c.picture_width, 0, 5, image.height())));
    EXPECT_TRUE(HasInk(
        image, QRect(image.width() - kCaptionTextWidth, 0, kCaptionTextWidth, image.height())));
  }
}

TEST(PreviewPainterTest, EmptyDrawingsPaintNothing) {
  PreviewBitmap empty;
  EXPECT_TRUE(PaintPreviewBitmap(empty).isNull());
  PreviewBitmap no_picture;
  no_picture.Layout = PreviewLayout::Picture;
  EXPECT_TRUE(PaintPreviewBitmap(no_picture).isNull());
}

TEST(PreviewPainterTest, HexViewLinesAtTheMarginOneLineHeightApart) {
  RegisterPreviewers();
  PreviewBitmap bitmap;
  const std::string twenty_bytes = "0123456789abcdefghij";
  ASSERT_EQ(RenderPreview(bitmap, twenty_bytes, true, ".bin", 300), kPreviewShown);
  ASSERT_EQ(bitmap.Layout, PreviewLayout::Hex);
  ASSERT_EQ(bitmap.Lines.size(), 2u);
  const QImage image = PaintPreviewBitmap(bitmap);
  const QFontMetrics metrics(PreviewHexFont());
  const int widest = std::max(metrics.horizontalAdvance(QString::fromStdString(bitmap.Lines[0])),
                              metrics.horizontalAdvance(QString::fromStdString(bitmap.Lines[1])));
  const int line_height = metrics.height();
  EXPECT_EQ(image.width(), widest + 6);
  EXPECT_EQ(image.height(), 3 + 2 * line_height);
  // Both lines are drawn, the first from x = 3 on; nothing left of the margin.
  EXPECT_TRUE(HasInk(image, QRect(3, 3, image.width(), line_height)));
  EXPECT_TRUE(HasInk(image, QRect(3, 3 + line_height, image.width(), line_height)));
  EXPECT_FALSE(HasInk(image, QRect(0, 0, 3, image.height())));
}

TEST(PreviewPainterTest, TextViewWrapsToTheAvailableWidth) {
  const std::vector<std::string> lines = {
      "The harbour was quiet that morning, and the ferry left ten minutes late because of the "
      "fog that still lay over the water.",
      "Second line."};
  const int one_row = QFontMetrics(PreviewTextFont()).height();
  struct Case {
    int width;
    bool wraps;
  };
  for (const Case& c : {Case{120, true}, Case{2000, false}}) {
    SCOPED_TRACE(c.width);
    PreviewBitmap bitmap;
    bitmap.Layout = PreviewLayout::Text;
    bitmap.Lines = lines;
    bitmap.AvailableWidth = c.width;
    const QImage image = PaintPreviewBitmap(bitmap);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), WrappedTextHeight(lines, c.width));
    if (c.wraps) {
      EXPECT_GT(image.height(), 4 * one_row);
    } else {
      EXPECT_LE(image.height(), 2 * one_row + 2);
    }
  }
}

TEST(PreviewPainterTest, HugeTextStopsAtTheTallestImage) {
  // A 4 MiB text file of one wrapped paragraph: rows far beyond any screen.
  std::string words;
  while (words.size() < 4u * 1024 * 1024)
    words += "word ";
  PreviewBitmap bitmap;
  bitmap.Layout = PreviewLayout::Text;
  bitmap.Lines = {words};
  bitmap.AvailableWidth = 200;
  const QImage image = PaintPreviewBitmap(bitmap);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 200);
  EXPECT_EQ(image.height(), kMaxPaintedHeight);
}

// --- The worker ---------------------------------------------------------------------------------

// A fetch whose pictures are as wide as the entry is large, that waits at a gate while the gate
// is closed, and that counts what it fetched.
struct GatedFetch {
  std::mutex mutex;
  std::vector<int64_t> fetched;
  std::atomic<bool> open{true};
  std::atomic<int> started{0};

  PreviewFetch Fetch() {
    return [this](const FileInfo& entry, PreviewBitmap& bitmap, int32_t, bool hex_view) {
      ++started;
      while (!open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      {
        std::lock_guard lock(mutex);
        fetched.push_back(entry.Size);
      }
      bitmap.Layout = hex_view ? PreviewLayout::Hex : PreviewLayout::Picture;
      if (hex_view)
        bitmap.Lines = {"000: 00"};
      else
        bitmap.Picture = SolidPicture(static_cast<int>(entry.Size), 8, 0xFF808080);
      return kPreviewShown;
    };
  }
  std::vector<int64_t> Fetched() {
    std::lock_guard lock(mutex);
    return fetched;
  }
};

FileInfo EntryOfSize(int64_t size) {
  FileInfo entry;
  entry.Size = size;
  return entry;
}

struct Delivery {
  quint64 ticket;
  int result;
  QImage image;
};

TEST(PreviewServiceTest, TheNewestRequestWins) {
  GatedFetch fetch;
  PreviewService service(fetch.Fetch());
  std::vector<Delivery> deliveries;
  QObject::connect(&service, &PreviewService::PreviewReady,
                   [&](quint64 ticket, int result, const QImage& image) {
                     deliveries.push_back({ticket, result, image});
                   });
  fetch.open = false;
  service.Request(EntryOfSize(10), 300, false);
  ASSERT_TRUE(ProcessUntil([&] { return fetch.started == 1; }));
  // Two more while the first runs: the second waits and is replaced by the third.
  service.Request(EntryOfSize(20), 300, false);
  const uint64_t last = service.Request(EntryOfSize(30), 300, false);
  fetch.open = true;
  ASSERT_TRUE(ProcessUntil([&] { return !deliveries.empty() && !service.Busy(); }));
  QCoreApplication::processEvents();

  EXPECT_EQ(fetch.Fetched(), (std::vector<int64_t>{10, 30}));
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].ticket, last);
  EXPECT_EQ(deliveries[0].result, kPreviewShown);
  EXPECT_EQ(deliveries[0].image.width(), 30);
}

TEST(PreviewServiceTest, AHoldDropsWhatRunsAndRefusesNewRequests) {
  GatedFetch fetch;
  PreviewService service(fetch.Fetch());
  int deliveries = 0;
  QObject::connect(&service, &PreviewService::PreviewReady, [&] { ++deliveries; });
  fetch.open = false;
  service.Request(EntryOfSize(10), 300, false);
  ASSERT_TRUE(ProcessUntil([&] { return fetch.started == 1; }));
  service.Request(EntryOfSize(20), 300, false);
  // Released from the event loop while the hold waits: the hold returns once the fetch ended.
  QTimer::singleShot(30, [&] { fetch.open = true; });
  service.StopAndWait(true);
  EXPECT_FALSE(service.Busy());
  EXPECT_EQ(service.Request(EntryOfSize(40), 300, false), 0u);
  ProcessFor(200);  // nothing comes
  EXPECT_EQ(deliveries, 0);
  EXPECT_EQ(fetch.Fetched(), (std::vector<int64_t>{10}));

  service.Release();
  EXPECT_NE(service.Request(EntryOfSize(50), 300, false), 0u);
  EXPECT_TRUE(ProcessUntil([&] { return deliveries == 1; }));
}

// --- The window's preview panel -----------------------------------------------------------------

class PreviewPanelTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    window_->resize(1000, 700);
    window_->show();
    // The window's first layout pass sizes the lower area (a resize previews again).
    ProcessFor(50);
  }
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    ShellTest::TearDown();
  }
  void SelectRow(int row) {
    window_->file_list().setCurrentIndex(window_->file_list_model().index(row, kColumnPath));
  }
  std::string StatusLine() { return FromQt(window_->preview_panel().status_line().text()); }
  QSize ShownImageSize() {
    const QPixmap pixmap = window_->preview_panel().image_label().pixmap();
    return pixmap.isNull() ? QSize() : pixmap.size();
  }
  bool PreviewSettled() { return !window_->preview_service().Busy() && !Waiting(); }
  bool Waiting() { return StatusLine() == UiText(text::kGeneratingPreview); }
};

TEST_F(PreviewPanelTest, AnEmptyFileSaysSoAndALogLineBringsTheStatusLogBack) {
  AddRecord({"empty.txt", 0});
  ShowFiles(RootFolderId, 'x', 0);
  ASSERT_TRUE(window_->StatusPanelShown());
  SelectRow(0);
  EXPECT_TRUE(window_->PreviewPanelShown());
  EXPECT_FALSE(window_->StatusPanelShown());
  ASSERT_TRUE(ProcessUntil([&] { return StatusLine() == UiText(text::kPreviewEmptyFile); }));
  EXPECT_TRUE(ShownImageSize().isEmpty());

  LogLine("a line for the status log");
  EXPECT_TRUE(window_->StatusPanelShown());
  EXPECT_FALSE(window_->PreviewPanelShown());
}

TEST_F(PreviewPanelTest, OnlyTheLastOfQuickSelectionsIsShown) {
  GatedFetch fetch;
  window_->UsePreviewFetch(fetch.Fetch());
  for (int size : {11, 22, 33})
    AddRecord({"row" + std::to_string(size) + ".bin", size});
  ShowFiles(RootFolderId, 'x', 0);
  fetch.open = false;
  SelectRow(0);
  ASSERT_TRUE(ProcessUntil([&] { return fetch.started == 1; }));
  SelectRow(1);
  SelectRow(2);
  EXPECT_TRUE(Waiting());
  fetch.open = true;
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(fetch.Fetched(), (std::vector<int64_t>{11, 33}));
  EXPECT_EQ(ShownImageSize(), QSize(33, 8));
  EXPECT_EQ(StatusLine(), "");
}

TEST_F(PreviewPanelTest, StatusLineOfEachOutcome) {
  AddRecord({"file.bin", 100});
  ShowFiles(RootFolderId, 'x', 0);
  struct Case {
    PreviewResult result;
    int text;
  };
  const Case cases[] = {
      {kPreviewTooLarge, text::kPreviewTooLarge},
      {kPreviewReadError, text::kReadError},
      {kPreviewRenderFailed, text::kPreviewInvalidData},
      {kPreviewNoPreviewer, text::kPreviewNoPreviewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window_->UsePreviewFetch(
        [&c](const FileInfo&, PreviewBitmap&, int32_t, bool) { return c.result; });
    window_->RequestPreview(0);
    ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
    EXPECT_EQ(StatusLine(), UiText(c.text));
  }
  // A fetch that fails with an error of its own counts as a failed drawing.
  window_->UsePreviewFetch([](const FileInfo&, PreviewBitmap&, int32_t, bool) -> PreviewResult {
    throw std::runtime_error("broken");
  });
  window_->RequestPreview(0);
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(StatusLine(), UiText(text::kPreviewInvalidData));
}

TEST_F(PreviewPanelTest, HexBoxIsStoredAndShowsTheRowInHex) {
  GatedFetch fetch;
  window_->UsePreviewFetch(fetch.Fetch());
  AddRecord({"photo.png", 40});
  ShowFiles(RootFolderId, 'x', 0);
  SelectRow(0);
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(ShownImageSize(), QSize(40, 8));

  window_->preview_panel().hex_box().click();
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(fetch.Fetched(), (std::vector<int64_t>{40, 40}));
  EXPECT_NE(ShownImageSize(), QSize(40, 8));  // the hex drawing
  EXPECT_TRUE(Settings.hex);
  auto stored = platform::RegistryStore(SettingsStorePath()).ReadKey(SettingsKey());
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->count("hex"));
  EXPECT_EQ(stored->at("hex"), platform::RegValue::Dword(1));

  // The box follows the stored setting without acting on it.
  window_->preview_panel().SetHexView(false);
  EXPECT_TRUE(Settings.hex);
  EXPECT_EQ(fetch.Fetched().size(), 2u);
}

TEST_F(PreviewPanelTest, ScanWaitsForTheRunningFetchAndNoPreviewStartsMeanwhile) {
  GatedFetch fetch;
  window_->UsePreviewFetch(fetch.Fetch());
  AddRecord({"photo.png", 40});
  ShowFiles(RootFolderId, 'x', 0);
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(order_mutex);
    order.push_back(what);
  };
  fetch.open = false;
  SelectRow(0);
  ASSERT_TRUE(ProcessUntil([&] { return fetch.started == 1; }));
  RegisterEngine(EngineRole::Fat, [&](TScanThread*) {
    note("engine");
    // A request made while the scan runs is not carried out.
    window_->front_end().RunOnMainThread([&] { window_->RequestPreview(0); });
    return 1;
  });
  // The fetch ends a little after the scan was asked for.
  QTimer::singleShot(50, [&] {
    note("fetch released");
    fetch.open = true;
  });
  window_->StartScanCommand();
  EXPECT_EQ(order, (std::vector<std::string>{"fetch released", "engine"}));
  EXPECT_EQ(fetch.started, 1);
  EXPECT_TRUE(window_->preview_panel().image_label().pixmap().isNull());
  EXPECT_NE(StatusLine(), UiText(text::kGeneratingPreview));
}

TEST_F(PreviewPanelTest, ALogLineFromTheWorkerDoesNotLockAWaitingWindow) {
  std::atomic<bool> logging{false};
  window_->UsePreviewFetch([&](const FileInfo&, PreviewBitmap&, int32_t, bool) {
    logging = true;
    LogLine("read error from the preview worker");  // handed to the GUI thread, waits for it
    return kPreviewReadError;
  });
  AddRecord({"damaged.jpg", 4096});
  ShowFiles(RootFolderId, 'x', 0);
  SelectRow(0);
  while (!logging)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // As a scan would before it starts: wait for the fetch while it waits for the window.
  window_->preview_service().StopAndWait();
  EXPECT_FALSE(window_->preview_service().Busy());
  EXPECT_TRUE(LogHas("read error from the preview worker"));
}

TEST_F(PreviewPanelTest, ADriveListChangeDuringTheWorkersMessageBoxWaitsForItsAnswer) {
  // The worker cannot open a volume and says so in a message box: the GUI thread shows it for the
  // worker, which waits for the answer. An image handed over meanwhile must not wait for the
  // worker (it would wait for ever); it is attached once the box is answered.
  const std::string image = "/nonexistent/handed-over.img";
  window_->UsePreviewFetch([](const FileInfo&, PreviewBitmap&, int32_t, bool) {
    LogLine("the volume cannot be opened", kDialogError, true);
    return kPreviewReadError;
  });
  bool box_answered = false;
  window_->front_end().SetMessageHook(
      [&](const std::string&, const std::string&, int, MessageButtons) {
        window_->AttachDiskImages({image});
        box_answered = true;
        return MessageAnswer::Ok;
      });
  AddRecord({"damaged.jpg", 4096});
  ShowFiles(RootFolderId, 'x', 0);
  SelectRow(0);
  const QString not_attached = ToQt(UiText(text::kImageNotAttached, image));
  auto attach_line = [&] {
    const QStringList lines = window_->StatusLines();
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i].startsWith(not_attached))
        return i;
    }
    return -1;
  };
  ASSERT_TRUE(ProcessUntil([&] { return attach_line() >= 0; }));
  EXPECT_TRUE(box_answered);
  EXPECT_GT(attach_line(),
            window_->StatusLines().indexOf(QStringLiteral("the volume cannot be opened")));
  EXPECT_FALSE(window_->preview_service().Busy());
}

// --- Over a FAT image with deleted files --------------------------------------------------------

constexpr char kPictureName[] = "holiday picture.png";
constexpr char kTextName[] = "shopping list.txt";
constexpr char kTextContent[] =
    "Bread, butter, apples and a pound of coffee from the market on Saturday morning.\r\n"
    "Ask about the bicycle lamp.\r\n";

class PreviewImageTest : public PreviewPanelTest {
 protected:
  void SetUp() override {
    if (!kestory::testing::NeedTools("mkfs.fat mcopy mdel"))
      return;
    PreviewPanelTest::SetUp();
    RegisterBuiltInEngines();
    RefreshDrivesHook = [] { RefreshDrives(); };
    platform::SetIncludeMachineDevices(false);
    MakeImage();
  }
  void TearDown() override {
    if (window_ == nullptr)
      return;
    PreviewPanelTest::TearDown();
    platform::DetachAllImages();
    platform::SetIncludeMachineDevices(true);
  }
  // An 8 MiB FAT16 image (512-byte clusters) with the picture (40 x 20, made by Qt's PNG writer)
  // and the text file, both deleted.
  void MakeImage() {
    image_path_ = folder_.File("preview.img");
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 200));
    const std::string picture_file = folder_.File(kPictureName);
    ASSERT_TRUE(picture.save(QString::fromStdString(picture_file), "PNG"));
    const std::string text_file = folder_.File(kTextName);
    kestory::testing::WriteFileBytes(text_file, kTextContent);
    const std::string image = Quoted(image_path_);
    CommandOutput("mkfs.fat -C -F 16 -s 1 " + image + " 8192 >/dev/null 2>&1");
    // Both copied before either is deleted: a freed directory slot would take the next file.
    for (const std::string& file : {picture_file, text_file})
      CommandOutput("mcopy -i " + image + " " + Quoted(file) + " ::");
    for (const char* name : {kPictureName, kTextName})
      CommandOutput("mdel -i " + image + " " + Quoted(std::string("::") + name));
    ASSERT_TRUE(std::filesystem::exists(image_path_));
  }
  int RowNamed(const std::string& name) const {
    std::vector<std::string> names = ColumnTexts(kColumnName);
    auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
  }

  kestory::testing::TempDir folder_;
  std::string image_path_;
};

TEST_F(PreviewImageTest, DeletedFilesPreviewAsPictureTextAndHex) {
  window_->AddDiskImage(ToQt(image_path_));
  window_->StartScanCommand();
  ASSERT_GT(CatalogueCount, 0);
  const int picture_row = RowNamed(kPictureName);
  const int text_row = RowNamed(kTextName);
  ASSERT_GE(picture_row, 0) << ::testing::PrintToString(ColumnTexts(kColumnName));
  ASSERT_GE(text_row, 0);

  // The picture: 40 x 20 shown at 64 x 32 with its caption column.
  SelectRow(picture_row);
  EXPECT_TRUE(window_->PreviewPanelShown());
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(StatusLine(), "");
  EXPECT_EQ(ShownImageSize().width(), 64 + kCaptionColumnWidth);
  EXPECT_GE(ShownImageSize().height(), 32);

  // The text: as wide as the scroll box allows.
  SelectRow(text_row);
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(StatusLine(), "");
  EXPECT_EQ(ShownImageSize().width(), window_->preview_panel().AvailableWidth());

  // In hex: 16 bytes of the text to a line of the fixed-pitch font.
  window_->preview_panel().hex_box().click();
  ASSERT_TRUE(ProcessUntil([&] { return PreviewSettled(); }));
  EXPECT_EQ(StatusLine(), "");
  const int lines = static_cast<int>((sizeof(kTextContent) - 1 + 15) / 16);
  const int line_height = QFontMetrics(PreviewHexFont()).height();
  EXPECT_EQ(ShownImageSize().height(), 3 + lines * line_height);
}

}  // namespace
}  // namespace kestory::shell::testing

// The big step buttons and the top band: the look rule (states asked for, mouse entering and
// leaving, cursors), the button widget following it (a disabled look never clicks), what it
// paints, the build label switched by the branding, and the program's own pictures.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <cstdlib>
#include <map>
#include <string>

#include "app/pictures.h"
#include "app/res_builder.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "shell/button_looks.h"
#include "shell/picture_pixmap.h"
#include "shell/qt_text.h"
#include "shell/step_button.h"
#include "shell/top_band.h"
#include "support/recording_front_end.h"

namespace kestory::shell::testing {
namespace {

// Every row shows one pattern: while a mouse-over look (columns 1, 3 and 5) is shown, the
// asked-for state turns into its own mouse-over look. For example, asking for ready while showing
// 5 gives 3, and while showing 0 gives 2. Disabled gives 6 from every column.
TEST(ButtonLookRuleTest, AStateAskedForKeepsTheMouseOverVariant) {
  // Rows: the state asked for; columns: the look shown before, 0..6.
  struct Row {
    int state;
    // There is one entry per look, indexed by the look shown before the state is asked for.
    int shown[kLookCount];
  };
  const Row rows[] = {
      {kLookBusy, {0, 0, 0, 1, 0, 1, 0}},
      {kLookReady, {2, 3, 2, 2, 2, 3, 2}},
      {kLookDone, {4, 5, 4, 5, 4, 4, 4}},
      {kLookDisabled, {6, 6, 6, 6, 6, 6, 6}},
  };
  for (const Row& row : rows) {
    for (int current = 0; current < kLookCount; ++current) {
      EXPECT_EQ(LookForState(row.state, current), row.shown[current])
          << "state " << row.state << " while showing " << current;
    }
  }
}

// Values below and above the seven looks, including one beyond a byte, all fall back to the
// disabled look.
TEST(ButtonLookRuleTest, ALookOutsideTheSevenIsTakenAsDisabled) {
  for (int state : {-1, 7, 260})
    EXPECT_EQ(LookForState(state, kLookReady), kLookDisabled) << state;
}

// Disabled has no mouse-over variant, so entering and leaving keep it, and only it has the default
// cursor.
TEST(ButtonLookRuleTest, EnteringAndLeavingMoveBetweenAStateAndItsMouseOverLook) {
  struct Case {
    int current;
    int on_enter;
    int on_leave;
    ButtonCursor cursor;
  };
  const Case cases[] = {
      {kLookBusy, kLookBusyOver, kLookBusy, ButtonCursor::Hand},
      {kLookBusyOver, kLookBusyOver, kLookBusy, ButtonCursor::Hand},
      {kLookReady, kLookReadyOver, kLookReady, ButtonCursor::Hand},
      {kLookReadyOver, kLookReadyOver, kLookReady, ButtonCursor::Hand},
      {kLookDone, kLookDoneOver, kLookDone, ButtonCursor::Hand},
      {kLookDoneOver, kLookDoneOver, kLookDone, ButtonCursor::Hand},
      {kLookDisabled, kLookDisabled, kLookDisabled, ButtonCursor::Default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookOnEnter(c.current), c.on_enter) << c.current;
    EXPECT_EQ(LookOnLeave(c.current), c.on_leave) << c.current;
    EXPECT_EQ(CursorForLook(c.current), c.cursor) << c.current;
  }
}

// sendEvent delivers the event at once and needs no real pointer, so it also works on the
// offscreen platform.
void SendEnter(QWidget& widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&widget, &enter);
}

void SendLeave(QWidget& widget) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
}

// A press followed by a release at the centre is what the widget counts as a click. The release
// reports no button still held.
void SendMouseClick(QWidget& widget) {
  QPointF inside(widget.width() / 2.0, widget.height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, inside, widget.mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, widget.mapToGlobal(inside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
  QCoreApplication::sendEvent(&widget, &release);
}

TEST(StepButtonTest, TheMouseChangesTheLookAndAStateSetUnderItStaysHighlighted) {
  StepButton button;
  button.SetLook(kLookReady);
  EXPECT_EQ(button.Look(), kLookReady);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

  SendEnter(button);
  EXPECT_EQ(button.Look(), kLookReadyOver);
  // SetLook while the mouse is over the button keeps the highlight, so the new state shows its
  // mouse-over look.
  button.SetLook(kLookBusy);  // a scan starts while the mouse rests on the button
  EXPECT_EQ(button.Look(), kLookBusyOver);
  SendLeave(button);
  EXPECT_EQ(button.Look(), kLookBusy);

  SendEnter(button);
  button.SetLook(kLookDone);
  EXPECT_EQ(button.Look(), kLookDoneOver);
  // Entering twice without a leave in between must not change the mouse-over look.
  SendEnter(button);  // a second enter without a leave stays on the mouse-over look
  EXPECT_EQ(button.Look(), kLookDoneOver);
  SendLeave(button);
  EXPECT_EQ(button.Look(), kLookDone);
}

// Both click() and a simulated mouse click are tried in each phase. The disabled look lets neither
// through, and after SetLook(kLookDone) each counts once, so the total is 2.
TEST(StepButtonTest, TheDisabledLookNeitherClicksNorHighlights) {
  StepButton button;
  button.resize(button.sizeHint());
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });

  button.SetLook(kLookDisabled);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  button.click();
  SendMouseClick(button);
  SendEnter(button);
  EXPECT_EQ(button.Look(), kLookDisabled);
  EXPECT_EQ(clicks, 0);

  button.SetLook(kLookDone);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  button.click();
  SendMouseClick(button);
  EXPECT_EQ(clicks, 2);
}

// Disabling the parent shows the disabled look without forgetting the state. Enabling it again
// gives kLookDone, not the mouse-over look, even though the mouse entered earlier.
TEST(StepButtonTest, DisablingFromOutsideShowsTheDisabledLookAndComesBackToTheState) {
  QWidget parent;
  auto* button = new StepButton(&parent);
  button->SetLook(kLookDone);
  SendEnter(*button);
  parent.setEnabled(false);
  EXPECT_EQ(button->Look(), kLookDisabled);
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  parent.setEnabled(true);
  EXPECT_EQ(button->Look(), kLookDone);

  // A button disabled through its look stays disabled when its parent comes back.
  button->SetLook(kLookDisabled);
  parent.setEnabled(false);
  parent.setEnabled(true);
  EXPECT_EQ(button->Look(), kLookDisabled);
  EXPECT_FALSE(button->isEnabled());
}

QColor ColourAt(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// Smooth stretching may move a channel by a step or two.
bool SameColour(const QColor& a, const QColor& b) {
  // The tolerance applies to each channel, alpha included. For example, 200 against 203 passes,
  // and 200 against 204 fails.
  constexpr int kTolerance = 3;
  return std::abs(a.red() - b.red()) <= kTolerance &&
         std::abs(a.green() - b.green()) <= kTolerance &&
         std::abs(a.blue() - b.blue()) <= kTolerance &&
         std::abs(a.alpha() - b.alpha()) <= kTolerance;
}

// The look is judged by which colour channel is strongest at a plain spot: blue for ready, red for
// busy and green for done.
TEST(StepButtonTest, PaintsThePictureOfItsLookAndStretchesItForALongLabel) {
  StepButton button;
  button.setText(QStringLiteral("A"));
  button.resize(button.sizeHint());
  const QPoint plain_spot(button.width() - 30, 5);  // right of the glyph, above the label

  button.SetLook(kLookReady);
  // grab renders the widget into a pixmap without showing it on screen.
  QColor ready = ColourAt(button.grab().toImage(), plain_spot.x(), plain_spot.y());
  EXPECT_GT(ready.blue(), ready.red()) << ready.name().toStdString();
  button.SetLook(kLookBusy);
  QColor busy = ColourAt(button.grab().toImage(), plain_spot.x(), plain_spot.y());
  EXPECT_GT(busy.red(), busy.blue()) << busy.name().toStdString();
  button.SetLook(kLookDone);
  QColor done = ColourAt(button.grab().toImage(), plain_spot.x(), plain_spot.y());
  EXPECT_GT(done.green(), done.red()) << done.name().toStdString();

  // A label longer than the picture widens the button; the picture's right end moves along.
  QPixmap picture = PicturePixmap(kPictureButtonLookBase + kLookReady);
  button.SetLook(kLookReady);
  button.setText(QString(40, QLatin1Char('W')));
  // This check makes sure the 40-letter label really widens the button, so that the comparisons
  // below compare a stretched picture.
  ASSERT_GT(button.sizeHint().width(), picture.width());
  button.resize(button.sizeHint());
  QImage wide = button.grab().toImage();
  QImage narrow = picture.toImage();
  int middle = narrow.height() / 2;
  // The rightmost column of the wide button matches the picture's rightmost column, so the
  // picture's right end is drawn at the new edge rather than cut off. The top row, two pixels
  // down, matches at the middle of each.
  EXPECT_TRUE(SameColour(ColourAt(wide, wide.width() - 1, middle),
                         ColourAt(narrow, narrow.width() - 1, middle)));
  EXPECT_TRUE(
      SameColour(ColourAt(wide, wide.width() / 2, 2), ColourAt(narrow, narrow.width() / 2, 2)));
}

TEST(ProgramPicturesTest, EveryPictureOfTheWindowDecodes) {
  // The check depends on no language file being open, because an open one becomes the only picture
  // source.
  ASSERT_FALSE(LanguageFileOpen());
  const int numbers[] = {kPictureCheckBoxUnticked,
                         kPictureCheckBoxTicked,
                         kPictureStopButton,
                         kPictureStopButtonHover,
                         kPictureButtonLookBase + kLookBusy,
                         kPictureButtonLookBase + kLookBusyOver,
                         kPictureButtonLookBase + kLookReady,
                         kPictureButtonLookBase + kLookReadyOver,
                         kPictureButtonLookBase + kLookDone,
                         kPictureButtonLookBase + kLookDoneOver,
                         kPictureButtonLookBase + kLookDisabled,
                         kPictureLogo};
  for (int number : numbers) {
    EXPECT_EQ(LoadPicture(number).format, PictureFormat::Png) << number;
    EXPECT_FALSE(PicturePixmap(number).isNull()) << number;
  }
  for (int number : {kPictureCheckBoxUnticked, kPictureCheckBoxTicked})
    EXPECT_EQ(PicturePixmap(number).size(), QSize(13, 13)) << number;
  // All seven looks share look 0's size, so changing the look never changes the button's size.
  QSize look_size = PicturePixmap(kPictureButtonLookBase).size();
  for (int look = 1; look < kLookCount; ++look)
    EXPECT_EQ(PicturePixmap(kPictureButtonLookBase + look).size(), look_size) << look;
  EXPECT_EQ(PicturePixmap(kPictureStopButton).size(),
            PicturePixmap(kPictureStopButtonHover).size());
}

// A language file with the given branding and texts, open for the test's lifetime.
class LanguageFileScope {
 public:
  // The resource file is written into a temporary folder owned by the scope, and opened_ records
  // whether opening it worked.
  explicit LanguageFileScope(const std::map<int, std::u16string>& texts) {
    kestory::testing::ResBuilder res;
    res.AddTexts(texts);
    kestory::testing::WriteFileBytes(dir_.File("branding.res"), res.ByteString());
    opened_ = OpenLanguageFile(dir_.File("branding.res"));
  }
  // The destructor body runs before the members are destroyed, so the file is closed before its
  // folder goes away.
  ~LanguageFileScope() { CloseLanguageFile(); }
  bool opened() const { return opened_; }

 private:
  kestory::testing::TempDir dir_;
  bool opened_ = false;
};

// With no language file open the label stays hidden. With one, the text stored under 1377 becomes
// the label, and 1378 decides whether it shows: "1" and "yes" show it, "0" hides it.
TEST(TopBandTest, TheBuildLabelShowsOnlyWhenTheBrandingAsksForIt) {
  {
    TopBand band;
    EXPECT_TRUE(band.build_label().isHidden());
    EXPECT_EQ(band.build_label().objectName(), QStringLiteral("stBuildType"));
  }
  struct Case {
    std::u16string shown;
    bool visible;
  };
  const Case cases[] = {{u"1", true}, {u"yes", true}, {u"0", false}};
  for (const Case& c : cases) {
    LanguageFileScope language({{1377, u"Nightly Build"}, {1378, c.shown}});
    ASSERT_TRUE(language.opened());
    // A fresh band is built for each case after its file has opened.
    TopBand band;
    EXPECT_EQ(!band.build_label().isHidden(), c.visible);
    EXPECT_EQ(band.build_label().text(), QStringLiteral("Nightly Build"));
  }
}

TEST(TopBandTest, ButtonsWithoutTheirPicturesAreDrawnPlainAndStillWork) {
  // An open language file is the only picture source, so one without pictures leaves none.
  LanguageFileScope language({{10000 + text::kStartScan, u"Scan now"}});
  ASSERT_TRUE(language.opened());
  TopBand band;
  EXPECT_TRUE(band.logo().isHidden());
  StepButton& scan = band.scan_button();
  EXPECT_EQ(scan.text(), QStringLiteral("Scan now"));
  scan.resize(scan.sizeHint());
  // Even without a picture, the ready look is still drawn bluer than red at the top middle.
  QColor ready = scan.grab().toImage().pixelColor(scan.width() / 2, 3);
  EXPECT_GT(ready.blue(), ready.red()) << ready.name().toStdString();
  int clicks = 0;
  QObject::connect(&scan, &QAbstractButton::clicked, [&clicks] { ++clicks; });
  scan.click();
  EXPECT_EQ(clicks, 1);
}

// A new band starts with scan ready and restore disabled. Each step then sets both looks and
// checks the labels they bring.
TEST(TopBandTest, TheButtonLooksOfEachStateCarryTheirLabels) {
  TopBand band;
  EXPECT_EQ(band.scan_button().Look(), kLookReady);
  EXPECT_EQ(band.restore_button().Look(), kLookDisabled);
  EXPECT_EQ(band.scan_button().text(), QtText(text::kStartScan));
  EXPECT_EQ(band.restore_button().text(), QtText(text::kRecoverFile));

  struct Step {
    int scan_look;
    int restore_look;
    int scan_text;
    int restore_text;
  };
  const Step steps[] = {
      {kLookBusy, kLookDisabled, text::kStopScan, text::kRecoverFile},    // scanning
      {kLookDone, kLookReady, text::kStartScan, text::kRecoverFile},      // files found
      {kLookDisabled, kLookBusy, text::kStartScan, text::kStop},          // restoring
      {kLookDone, kLookReady, text::kStartScan, text::kRecoverFile},      // restore ended
      {kLookReady, kLookDisabled, text::kStartScan, text::kRecoverFile},  // nothing found
  };
  for (const Step& step : steps) {
    band.SetButtonLooks(step.scan_look, step.restore_look);
    EXPECT_EQ(band.scan_button().Look(), step.scan_look);
    EXPECT_EQ(band.restore_button().Look(), step.restore_look);
    EXPECT_EQ(band.scan_button().text(), QtText(step.scan_text));
    EXPECT_EQ(band.restore_button().text(), QtText(step.restore_text));
    // Whether the restore button is enabled follows its look alone, so only kLookDisabled turns it
    // off.
    EXPECT_EQ(band.restore_button().isEnabled(), step.restore_look != kLookDisabled);
  }
  // ApplyTexts is called before and after the restore turns busy. Neither call may reset the busy
  // button's Stop label to the recover text.
  band.ApplyTexts();  // texts again during a restore keep the busy label
  band.SetButtonLooks(kLookDisabled, kLookBusy);
  band.ApplyTexts();
  EXPECT_EQ(band.restore_button().text(), QtText(text::kStop));
}

}  // namespace
}  // namespace kestory::shell::testing

// The device window with real widgets: its choices give the files tessarin-convert gives for
// the same options, it checks what it is given as the command line does, and what it ends with
// is remembered across runs of the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <ostream>

#include "app/DeviceDlg.h"
#include "app/DeviceSettings.h"
#include "app/TessarinApp.h"
#include "app/TessarinDlg.h"
#include "res/Resources.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Widgets.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

using testing::WhenModal;

// Finds a control by its Qt object name, so the names in these tests must match those the window
// gives. A missing or differently typed control is recorded as a failure under its name, and the
// caller then receives null. ASSERT_NE is not possible here, because it can only leave a function
// that returns void.
template <class T>
T* Control(CDeviceDlg* window, const char* name) {
  T* control = window->findChild<T*>(QLatin1String(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}
QPushButton* Button(CDeviceDlg* window, QDialogButtonBox::StandardButton which) {
  return window->findChild<QDialogButtonBox*>()->button(which);
}
// Leaves a box that is already checked alone, so calling it twice does not switch the option off
// again. The expectation at the end shows that the click really landed.
void Check(CDeviceDlg* window, const char* name) {
  QCheckBox* box = Control<QCheckBox>(window, name);
  // A click where its text is: the box spans its whole cell.
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  EXPECT_TRUE(box->isChecked()) << name;
}
void Choose(CDeviceDlg* window, const char* name, const char* entry) {
  QComboBox* combo = Control<QComboBox>(window, name);
  // findText gives -1 for an entry that is not in the list, and index -1 empties the current text,
  // so a misspelt entry fails the assertion below instead of silently keeping the previous choice.
  combo->setCurrentIndex(combo->findText(QLatin1String(entry)));
  ASSERT_EQ(combo->currentText(), QLatin1String(entry));
}
void Type(CDeviceDlg* window, const char* name, const QString& text) {
  QLineEdit* edit = Control<QLineEdit>(window, name);
  // Whatever the field was filled with goes first, so the typed text replaces it rather than
  // joining it. With an empty text this leaves the field cleared.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  // Keys go through the widget as a user's would, so a character the field does not take shows up
  // here as a difference.
  EXPECT_EQ(edit->text(), text);
}
// The colour picked in the colour dialog the background's button opens.
void PickBackground(CDeviceDlg* window, QRgb colour) {
  // The handler has to be in place before the click below: the modal picker runs its own event
  // loop, and nothing after the click would run while it is open.
  WhenModal<QColorDialog>([colour](QColorDialog* picker) {
    picker->setCurrentColor(QColor(colour));
    picker->accept();
  });
  QTest::mouseClick(Control<QPushButton>(window, "background"), Qt::LeftButton);
}

// Two frames of 16 x 8 with a gradient and transparent corners, and their delays: what fit,
// background, dither and timing all change.
GifPicture Animation() {
  std::vector<GifFrame> frames;
  for (int i = 0; i < 2; ++i) {
    // A corner is 3 pixels wide and 2 high: x 0 to 2 or 13 to 15, with y 0 to 1 or 6 to 7.
    // Elsewhere red rises and blue falls along x and green rises along y, and the second frame's
    // green is shifted by 30, so the two frames differ.
    frames.push_back(FrameOf(0, 0, 16, 8, [i](int x, int y) {
      const bool corner = (x < 3 || x > 12) && (y < 2 || y > 5);
      return corner ? qRgba(0, 0, 0, 0) : qRgb(x * 16, 100 + y * 20 + i * 30, 255 - x * 12);
    }));
    // The delays are 7 and 8 centiseconds, unequal so that mixing up the frames would change a
    // timing table.
    frames.back().delayCentiseconds = 7 + i;
  }
  return GifOf({16, 8}, std::move(frames));
}

// Gives each test its own three temporary folders: one stands in for the program's folder, one
// holds source pictures and the converter's output, one holds the settings. GoogleTest builds a
// new fixture object per test, so neither files nor remembered choices pass from one test to the
// next.
class DeviceWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::UseTestFont(); }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // folder that could not be made.
    for (const QTemporaryDir* dir : {&m_exeDir, &m_pictures, &m_config})
      ASSERT_TRUE(dir->isValid());
    // Set before any main dialog exists. WorkDir() below expects the output in the work folder
    // under this path, which keeps it inside the temporary folder.
    theApp.m_strExeDir = m_exeDir.path() + u'/';
    // Every test starts from nothing remembered, and keeps what it remembers to itself.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    m_picture = m_pictures.filePath(QStringLiteral("animation.gif"));
    ASSERT_TRUE(WriteGifFile(m_picture, Animation()));
  }

  QString WorkDir() const { return m_exeDir.path() + QStringLiteral("/work"); }
  // Writes a 24 x 12 JPEG whose orientation tag asks for a quarter turn. The sides differ, and red
  // follows x while green follows y, so a turn that is left out or made the wrong way changes the
  // result.
  QString OrientedJpeg() const {
    QImage image(24, 12, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 10, y * 20, 128));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", 100));
    const QString path = m_pictures.filePath(QStringLiteral("camera.jpg"));
    EXPECT_TRUE(testing::WriteWholeFile(path, testing::WithOrientation(jpeg, 6)));
    return path;
  }

  // Runs a main dialog with whileOpen acting on it, then ends it.
  static void WithMainDialog(const std::function<void(CTessarinDlg*)>& whileOpen) {
    CTessarinDlg dlg;
    WhenModal<CTessarinDlg>([&](CTessarinDlg* open) {
      whileOpen(open);
      open->OnSysCommand(SC_CLOSE, 0);
    });
    dlg.DoModal();
  }

  // Opens the device window with the Device button, lets `act` set it, and presses OK.
  static void SetDeviceWindow(CTessarinDlg* dlg, const std::function<void(CDeviceDlg*)>& act) {
    // `act` is captured by value, so the handler owns its copy and does not depend on the
    // reference passed in.
    WhenModal<CDeviceDlg>([act](CDeviceDlg* window) {
      act(window);
      QPushButton* ok = Button(window, QDialogButtonBox::Ok);
      // When OK is disabled, the failure message carries the window's own explanation from its
      // problem label.
      EXPECT_TRUE(ok->isEnabled()) << Control<QLabel>(window, "problem")->text().toStdString();
      QTest::mouseClick(ok, Qt::LeftButton);
      // A disabled OK ignores the click and would leave the modal window open for good. Rejecting
      // it turns that case into a failed test instead of a hanging one.
      if (window->isVisible()) window->reject();
    });
    QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->GetDlgItem(IDC_BUTTON_DEVICE)),
                      Qt::LeftButton);
  }

  // QTemporaryDir deletes its folder when destroyed, so the files last exactly as long as the
  // fixture.
  QTemporaryDir m_exeDir;
  QTemporaryDir m_pictures;
  QTemporaryDir m_config;
  QString m_picture;
};

// One set of choices: made in the window, and given to tessarin-convert as options.
struct ChoiceSet {
  // Also becomes the last part of the test's name, so it must be unique among the sets and made of
  // letters and digits.
  const char* name;
  std::function<void(CDeviceDlg*)> choose;
  QStringList options;        // %1 stands for the work folder
  // Passed to the converter as -f too, so the list's order and the converter's format numbers have
  // to agree.
  int formatIndex;            // of the dialog's format list
  int status;                 // tessarin-convert's; not 0: nothing is written, the dialog says why
  const char* told;           // a part of what the dialog's message box says, when status is not 0
  bool orientedJpeg = false;  // a camera's JPEG, turned a quarter, instead of the animation
  // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
  // would show the raw bytes of the struct.
  friend void PrintTo(const ChoiceSet& c, std::ostream* os) { *os << c.name; }
};

class SameFilesAsTheConverter : public DeviceWindow,
                                public ::testing::WithParamInterface<ChoiceSet> {};

// Makes the same conversion twice, through the dialog into the work folder and through the
// converter into a separate folder, then compares the two. On success the file lists and every
// byte must match; on failure both folders must be empty and the dialog must say why.
TEST_P(SameFilesAsTheConverter, ForTheSameChoices) {
  const ChoiceSet& c = GetParam();
  const QString picture = c.orientedJpeg ? OrientedJpeg() : m_picture;
  QString told, title;
  WithMainDialog([&](CTessarinDlg* dlg) {
    SetDeviceWindow(dlg, c.choose);
    QComboBox* format = qobject_cast<QComboBox*>(dlg->GetDlgItem(IDC_COMBO_FORMAT));
    format->setCurrentIndex(c.formatIndex);
    // The box is awaited just for sets that should fail, and its text is copied before it is
    // accepted. It has to be armed before ConvertPicture, which is where the message appears.
    if (c.status != 0) {
      WhenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
      });
    }
    dlg->ConvertPicture(picture);
    // Read while the dialog is still alive; it is gone once WithMainDialog returns.
    title = dlg->windowTitle();
  });

  const QString cliDir = m_pictures.filePath(QStringLiteral("cli"));
  QStringList args{QStringLiteral("-o"), cliDir, QStringLiteral("-f%1").arg(c.formatIndex),
                   QStringLiteral("-q")};
  // The option is taken by value because replace changes the string in place, and the set's own
  // list should stay as written. For example, --raw=%1/logo.bin becomes the path of logo.bin
  // inside the converter's folder.
  for (QString option : c.options) args << option.replace(QStringLiteral("%1"), cliDir);
  const testing::CliRun run = testing::RunConverter(args << picture);
  // The exit status means something only if the process came to an end, so this one is fatal.
  ASSERT_TRUE(run.finished) << run.err.toStdString();
  EXPECT_EQ(run.status, c.status) << run.err.toStdString();

  if (c.status != 0) {
    // Hidden files are listed as well, so a leftover hidden temporary file would count as output.
    // A folder that was never created also lists as empty, which is acceptable here.
    EXPECT_EQ(QDir(WorkDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(cliDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
    EXPECT_TRUE(told.contains(picture)) << told.toStdString();
    EXPECT_EQ(title, QStringLiteral("Tessarin — the last conversion failed"));
    return;
  }
  // Encoded frames: the title says what they take in flash.
  const bool encoded = !c.options.filter(QStringLiteral("--compress")).isEmpty();
  // The check works both ways: the size must appear in the title for a set with a --compress
  // option, and must be absent for one without.
  EXPECT_EQ(title.contains(QLatin1String(" bytes (")), encoded) << title.toStdString();
  const QStringList names = QDir(cliDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  // Both lists are sorted by name, so they can be compared directly. A file that just one side
  // wrote fails here.
  EXPECT_EQ(QDir(WorkDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray expected = testing::ReadWholeFile(cliDir + u'/' + name);
    // Without this, two files that are both empty or unreadable would compare as equal.
    EXPECT_FALSE(expected.isEmpty());
    // Comparing inside EXPECT_TRUE keeps the file contents, which may be binary, out of the
    // failure message.
    EXPECT_TRUE(testing::ReadWholeFile(WorkDir() + u'/' + name) == expected);
  }
}

// In each set the options must say the same as the choices made in the window; change one and the
// other has to follow. The budget set lies one byte under the need: two frames take 80000 bytes,
// 40000 each, so 79999 has room for one.
INSTANTIATE_TEST_SUITE_P(
    Sets, SameFilesAsTheConverter,
    ::testing::Values(
        ChoiceSet{"SwapBgrContainBackgroundLinkable",
                  [](CDeviceDlg* window) {
                    Check(window, "swapBytes");
                    Check(window, "bgr");
                    Choose(window, "fit", "contain");
                    // The three channels correspond to the six hex digits of the option, red
                    // first: 1E, 90, FF.
                    PickBackground(window, qRgb(0x1E, 0x90, 0xFF));
                    Type(window, "qualifier", QStringLiteral("const PROGMEM"));
                    Choose(window, "align", "4");
                  },
                  {QStringLiteral("--swap-bytes"), QStringLiteral("--bgr"),
                   QStringLiteral("--fit=contain"), QStringLiteral("--background=1E90FF"),
                   QStringLiteral("--qualifier=const PROGMEM"), QStringLiteral("--align=4")},
                  0,
                  0,
                  ""},
        ChoiceSet{"DitherCompressAutoNameHeader",
                  [](CDeviceDlg* window) {
                    Choose(window, "dither", "ordered");
                    Choose(window, "fit", "cover");
                    Choose(window, "compress", "auto");
                    Type(window, "name", QStringLiteral("boot_logo"));
                    Check(window, "header");
                  },
                  {QStringLiteral("--dither=ordered"), QStringLiteral("--fit=cover"),
                   QStringLiteral("--compress=auto"), QStringLiteral("--name=boot_logo"),
                   QStringLiteral("--header")},
                  0,
                  0,
                  ""},
        ChoiceSet{"DeltaKeyFramesRaw",
                  [](CDeviceDlg* window) {
                    Choose(window, "compress", "delta");
                    QSpinBox* keyEvery = Control<QSpinBox>(window, "keyEvery");
                    keyEvery->setFocus();
                    // One press of Up raises the value by a single step, from 0 to 1, which is
                    // what --key-every=1 asks for.
                    QTest::keyClick(keyEvery, Qt::Key_Up);
                    EXPECT_EQ(keyEvery->value(), 1);
                    // The window has just a check box for this, and the program picks the file
                    // name itself. The converter's option therefore has to spell out logo.bin, or
                    // the two file lists would differ.
                    Check(window, "raw");
                  },
                  {QStringLiteral("--compress=delta"), QStringLiteral("--key-every=1"),
                   QStringLiteral("--raw=%1/logo.bin")},
                  0,
                  0,
                  ""},
        ChoiceSet{"AutoOrientColourManagedLinear",
                  [](CDeviceDlg* window) {
                    Check(window, "autoOrient");
                    Check(window, "colourManaged");
                    Check(window, "linear");
                  },
                  {QStringLiteral("--auto-orient"), QStringLiteral("--colour-managed"),
                   QStringLiteral("--linear")},
                  0,
                  0,
                  "",
                  true},
        ChoiceSet{
            "TimingAndContactSheet",
            [](CDeviceDlg* window) {
              // As with the raw file, the window takes no paths for these two, so the options
              // repeat the names the dialog uses, logo_timing.h and contact_sheet.png.
              Check(window, "timing");
              Check(window, "contactSheet");
              Choose(window, "fit", "none");
            },
            {QStringLiteral("--timing=%1/logo_timing.h"),
             QStringLiteral("--contact-sheet=%1/contact_sheet.png"), QStringLiteral("--fit=none")},
            0,
            0,
            ""},
        ChoiceSet{
            "TimingWith32BitFrames",
            [](CDeviceDlg* window) {
              Check(window, "timing");
              PickBackground(window, qRgb(0x10, 0x20, 0x30));
            },
            {QStringLiteral("--timing=%1/logo_timing.h"), QStringLiteral("--background=102030")},
            2,
            0,
            ""},
        ChoiceSet{"BudgetExceeded",
                  [](CDeviceDlg* window) { Type(window, "maxBytes", QStringLiteral("79999")); },
                  {QStringLiteral("--max-bytes=79999")},
                  0,
                  5,
                  "needs 80000 bytes, more than the budget of 79999; 1 frame would fit"},
        ChoiceSet{"EncodedFramesOverBudget",
                  [](CDeviceDlg* window) {
                    Choose(window, "compress", "lz4");
                    // Here the budget is held against the encoded size. The expected message stops
                    // before the number, which depends on how well the frames compress.
                    Type(window, "maxBytes", QStringLiteral("100"));
                  },
                  {QStringLiteral("--compress=lz4"), QStringLiteral("--max-bytes=100")},
                  0,
                  5,
                  "the encoded frames need "},
        ChoiceSet{"WordsChoiceWithoutWords",
                  [](CDeviceDlg* window) { Check(window, "swapBytes"); },
                  {QStringLiteral("--swap-bytes")},
                  1,
                  2,
                  "Swap bytes: only rgb565 frames put words into logo.c, not rgb888"}),
    [](const ::testing::TestParamInfo<ChoiceSet>& p) { return std::string(p.param.name); });

// The other side of the BudgetExceeded set: the same animation needs 80000 bytes, and a budget of
// exactly that many is enough.
TEST_F(DeviceWindow, ExactlyTheBudgetPasses) {
  WithMainDialog([&](CTessarinDlg* dlg) {
    SetDeviceWindow(dlg,
                    [](CDeviceDlg* window) { Type(window, "maxBytes", QStringLiteral("80000")); });
    dlg->ConvertPicture(m_picture);
  });
  EXPECT_TRUE(QFileInfo(WorkDir() + QStringLiteral("/logo.c")).isFile());
}

// What the window refuses, the command line refuses too: the same checks.
TEST_F(DeviceWindow, RefusesWhatTheCommandLineRefuses) {
  struct Bad {
    const char* field;
    QString text;
    QString option;
    const char* told;
  };
  // The cases include a leading digit, a C keyword, text that would end a declaration or open a
  // comment, a unit suffix, and a sign that ordinary number parsing such as strtoul would accept.
  const Bad cases[] = {
      {"name", QStringLiteral("2logo"), QStringLiteral("--name=2logo"), "Array name: "},
      {"name", QStringLiteral("int"), QStringLiteral("--name=int"), "Array name: "},
      {"qualifier", QStringLiteral("const;"), QStringLiteral("--qualifier=const;"), "Qualifier: "},
      {"qualifier", QStringLiteral("/* x"), QStringLiteral("--qualifier=/* x"), "Qualifier: "},
      {"maxBytes", QStringLiteral("12k"), QStringLiteral("--max-bytes=12k"), "Budget: "},
      {"maxBytes", QStringLiteral("+5"), QStringLiteral("--max-bytes=+5"), "Budget: "},
  };
  // Shown on its own without a main dialog and not modally, so one window can serve all the cases
  // in turn.
  CDeviceDlg window(DeviceWindowChoices{});
  window.show();
  QPushButton* ok = Button(&window, QDialogButtonBox::Ok);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Type also expects the text to stay as typed, so the field must let bad text in and leave it
    // to the window to report it.
    Type(&window, c.field, c.text);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(Control<QLabel>(&window, "problem")->text().startsWith(QLatin1String(c.told)));
    const testing::CliRun run = testing::RunConverter({c.option, m_picture}, m_pictures.path());
    // Status 2 is the refusal of an option, the same status the swap-bytes set expects; an
    // exceeded budget gives 5.
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    // Puts the defaults back, so the next case again has a single bad field. OK being enabled
    // afterwards shows that this field alone had blocked it.
    window.Show(DeviceWindowChoices{});
    EXPECT_TRUE(ok->isEnabled());
  }
}

TEST_F(DeviceWindow, RememberedAcrossRunsAndResetToDefaults) {
  DeviceWindowChoices chosen;
  WithMainDialog([&](CTessarinDlg* dlg) {
    EXPECT_TRUE(dlg->GetDeviceChoices().timingPath.isEmpty());
    SetDeviceWindow(dlg, [](CDeviceDlg* window) {
      Check(window, "swapBytes");
      Choose(window, "fit", "cover");
      PickBackground(window, qRgb(0xAB, 0xCD, 0xEF));
      Choose(window, "dither", "ordered");
      Type(window, "name", QStringLiteral("splash"));
      // An empty qualifier is a valid choice, and it has to come back as empty rather than be
      // taken for a missing value.
      Type(window, "qualifier", QString());
      Choose(window, "align", "65536");
      Check(window, "timing");
      Type(window, "maxBytes", QStringLiteral("123456"));
      Choose(window, "compress", "lz4");
      Control<QSpinBox>(window, "keyEvery")->setValue(12);
      Check(window, "raw");
      Check(window, "linear");
    });
    // Loaded while the main dialog is still open, which shows that pressing OK stores the choices
    // and that closing the program is not needed for it.
    chosen = LoadDeviceChoices(*DeviceSettingsStore());
    // The store holds timing as a yes or no. The dialog turns it into a full path in its own work
    // folder, which was empty before the box was checked.
    EXPECT_EQ(dlg->GetDeviceChoices().timingPath, dlg->GetWorkDirectory() + "/logo_timing.h");
  });
  EXPECT_TRUE(chosen.frame.swapBytes);
  EXPECT_EQ(chosen.frame.fit, FitMode::Cover);
  EXPECT_EQ(chosen.frame.background, qRgb(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(chosen.frame.dither, DitherMode::Ordered);
  EXPECT_EQ(chosen.logo.name, "splash");
  EXPECT_EQ(chosen.logo.qualifier, "");
  EXPECT_EQ(chosen.logo.align, 65536u);
  EXPECT_TRUE(chosen.timing);
  EXPECT_FALSE(chosen.contactSheet);
  EXPECT_EQ(chosen.maxBytes, 123456u);
  EXPECT_EQ(chosen.codec.mode, CompressMode::Lz4);
  EXPECT_EQ(chosen.codec.keyEvery, 12u);
  EXPECT_TRUE(chosen.raw);
  EXPECT_TRUE(chosen.frame.linear);
  EXPECT_FALSE(chosen.frame.decode.autoOrient);

  // A new dialog, as in the next run of the program: the window shows them; the system menu
  // opens it too. Reset to defaults, and that is what the run after takes.
  WithMainDialog([&](CTessarinDlg* dlg) {
    WhenModal<CDeviceDlg>([&](CDeviceDlg* window) {
      EXPECT_TRUE(window->Choices() == chosen);
      EXPECT_EQ(Control<QPushButton>(window, "background")->text(), QStringLiteral("#ABCDEF"));
      EXPECT_EQ(Control<QLineEdit>(window, "maxBytes")->text(), QStringLiteral("123456"));
      QTest::mouseClick(Button(window, QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
      // Restoring the defaults changes what the window shows; the OK that follows is what ends the
      // window with them.
      EXPECT_TRUE(window->Choices() == DeviceWindowChoices{});
      QTest::mouseClick(Button(window, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    // The entry is found by the command id kept in the action's data, not by its text, and
    // triggering it takes the route a user's menu click would.
    for (QAction* action : dlg->GetSystemMenu(false)->GetMenu()->actions()) {
      if (action->data().toUInt() == unsigned(IDM_DEVICE)) action->trigger();
    }
  });
  EXPECT_TRUE(LoadDeviceChoices(*DeviceSettingsStore()) == DeviceWindowChoices{});
  // Defaults leave no keys behind, so a store after a reset looks the same as one never written
  // to.
  EXPECT_TRUE(DeviceSettingsStore()->allKeys().isEmpty());

  // Cancel keeps what was there.
  WithMainDialog([&](CTessarinDlg* dlg) {
    WhenModal<CDeviceDlg>([&](CDeviceDlg* window) {
      Check(window, "bgr");
      QTest::mouseClick(Button(window, QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    // Returns after the window has been closed, so the next line sees what Cancel left: the
    // checked bgr box must not have reached the dialog's choices.
    dlg->OnSysCommand(IDM_DEVICE, 0);
    EXPECT_FALSE(dlg->GetDeviceChoices().frame.bgr);
  });
  EXPECT_TRUE(LoadDeviceChoices(*DeviceSettingsStore()) == DeviceWindowChoices{});
}

TEST_F(DeviceWindow, UnusableRememberedValuesAreTheirDefaults) {
  {
    // The inner block matters: leaving it destroys the settings object, which writes its pending
    // values before they are loaded below.
    std::unique_ptr<QSettings> settings = DeviceSettingsStore();
    // Nine values are unusable for their key, such as an unknown list entry, a background that is
    // not hex digits, an alignment of 3, which is no power of two, and negative numbers. The text
    // "true" for bgr reads as a proper boolean.
    const std::pair<const char*, const char*> values[] = {
        {"fit", "diagonal"},  {"background", "blue"}, {"dither", "random"}, {"name", "int"},
        {"qualifier", "a;b"}, {"align", "3"},         {"maxBytes", "-1"},   {"compress", "zip"},
        {"keyEvery", "-2"},   {"bgr", "true"},
    };
    for (const auto& [key, value] : values)
      settings->setValue(QStringLiteral("device/") + key, QLatin1String(value));
  }
  DeviceWindowChoices expected;
  expected.frame.bgr = true;  // the one usable value
  // Comparing whole structs shows that one bad value neither discards the good one nor disturbs
  // the defaults of the other fields.
  EXPECT_TRUE(LoadDeviceChoices(*DeviceSettingsStore()) == expected);
}

}  // namespace
}  // namespace tessarin

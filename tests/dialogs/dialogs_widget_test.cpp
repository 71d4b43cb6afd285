/*
 * Drives the options dialog, the splash title and the version box as real Qt widgets, checking
 * their layout, how their controls show and take the settings, and which keys and actions may
 * close each window. The DialogTest fixture puts default settings and a known user name into the
 * globals for each test, restores them afterwards, and gives each test a temporary config home
 * whose ini file shows what reached the per-user store. Dialogs that run their own modal loop are
 * driven from inside it by an OnNextModal made before the blocking call. ShowActive and TypeInto
 * let key clicks reach the controls the way a user's typing would.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "../settings/temp_config.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "dialogs/ui/options_dialog.h"
#include "dialogs/ui/splash_title.h"
#include "dialogs/ui/version_box.h"
#include "formats/bmp_codec.h"
#include "platform/errors.h"

namespace {

// Path of the per-user ini, relative to the temporary config home; home.Get returns "" for it
// until the store has written something.
const std::string kIni = "quorix/VORNIX.ini";

// Each test starts from default settings and an empty per-user store, and leaves both as found.
class DialogTest : public ::testing::Test {
  protected:
    // The globals are copied before being replaced so that TearDown can put back whatever was
    // there before the test, including changes made by pressing OK in a dialog under test.
    void SetUp() override {
        savedSettings_ = settings;
        savedStartup_ = startup;
        settings = Settings{};
        // A fixed user name, so the splash caption and the version box's user line can be checked
        // against "tester".
        startup.userName = "tester";
    }
    void TearDown() override {
        settings = savedSettings_;
        startup = savedStartup_;
    }
    // A fresh temporary config home per test; the ini starts absent, so an empty Get proves that
    // nothing was written.
    TempConfigHome home;

  private:
    Settings savedSettings_;
    StartupValues savedStartup_;
};

// Runs `action` on the first modal dialog that opens (from inside its event loop), once.
class OnNextModal {
  public:
    // Polls every 5 ms; activeModalWidget stays null until a dialog's exec starts, so the action
    // runs from inside that dialog's nested event loop. The timer is stopped before the action
    // runs, so the action runs only once even if it opens another modal. It must be made before
    // the call that blocks, and as a local it stops polling when it goes out of scope.
    explicit OnNextModal(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                timer_.stop();
                action_(w);
            }
        });
        timer_.start(5);
    }

  private:
    std::function<void(QWidget*)> action_;
    QTimer timer_;
};

// Key clicks go to the focus widget of the active window, so the test waits until the window
// really is active. A failing ASSERT here returns only from this helper, not from the calling
// test.
void ShowActive(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Selecting the inner line edit's text and deleting it makes the typed text replace the old value.
// Because the keystrokes pass through the spin box's own input handling, refused characters such
// as letters never appear.
void TypeInto(QAbstractSpinBox* box, const QString& text) {
    box->setFocus();
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Wraps the whole set of page values so a test can compare all the option settings with a single
// ==.
OptionPageValues OptionValues(const Settings& s) { return FillOptionPages(s); }

// Gives the visible text of a label, a button or a group box, and "" for any other widget, so the
// layout tables give "" for spin boxes, the page control and pages.
QString Caption(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

}  // namespace

using OptionsDialog = DialogTest;

TEST_F(OptionsDialog, WindowPagesAndControlsAsLaidOut) {
    Toptf_f1 d;
    EXPECT_EQ(d.windowTitle(), "設定");
    EXPECT_EQ(d.size(), QSize(443, 265));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.font().pixelSize(), 12);
    // There are five pages in a fixed order; page i is named "pc1_p" followed by i + 1, so index 0
    // is "pc1_p1".
    ASSERT_EQ(d.pc1->count(), 5);
    const char* tabs[] = {"表示", "作成", "操作", "JPEG", "システム"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.pc1->tabText(i), QString::fromUtf8(tabs[i]));
        EXPECT_EQ(d.pc1->widget(i)->objectName(), QString("pc1_p%1").arg(i + 1));
    }
    EXPECT_EQ(d.pc1->currentIndex(), 0);

    // Name, parent, caption, place; a width of 0 means sized to its caption.
    const struct {
        const char* name;
        const char* parent;
        const char* caption;
        int x, y, w, h;
    } controls[] = {
        {"bt_ok", "optf", "OK", 360, 32, 75, 26},
        {"bt_cancel", "optf", "中止(&A)", 360, 72, 75, 27},
        {"pc1", "optf", "", 8, 8, 337, 241},
        {"Label1", "pc1_p1", "カットした時の、背景色", 8, 8, 0, 0},
        {"lb_val_rcolor", "pc1_p1", "", 152, 8, 33, 12},
        {"GroupBox1", "pc1_p2", "新規作成時の画像サイズ", 8, 8, 153, 89},
        {"Label2", "GroupBox1", "縦", 24, 24, 0, 0},
        {"se_val_nsizex", "GroupBox1", "", 56, 20, 81, 21},
        {"Label3", "GroupBox1", "横", 24, 56, 0, 0},
        {"se_val_nsizey", "GroupBox1", "", 56, 52, 81, 21},
        {"ckb_flag_irfrp", "pc1_p3", "リサイズ時に選択範囲を初期化する", 8, 8, 0, 0},
        {"GroupBox2", "pc1_p4", "保存時の設定", 8, 8, 209, 89},
        {"Label4", "GroupBox2", "品質", 32, 20, 0, 0},
        {"se_jpeg_CQuality", "GroupBox2", "", 104, 16, 73, 21},
        {"Label5", "GroupBox2", "％", 184, 20, 0, 0},
        {"ckb_jpeg_Grayscale", "GroupBox2", "グレースケール", 8, 48, 0, 0},
        {"ckb_jpeg_PEncoding", "GroupBox2", "Progressive形式", 8, 64, 0, 0},
        {"ckb_flag_use_hint1", "pc1_p5", "ステータスラインにヒントを表示する", 8, 8, 0, 0},
        {"ckb_flag_use_hins1", "pc1_p5", "ヘルプヒントを使う", 8, 24, 0, 0},
        {"ckb_val_usespi", "pc1_p5", "Susie Plug-inを使用する", 8, 40, 0, 0},
        {"Label6", "pc1_p5", "タイトルの表示ウエイト", 8, 64, 0, 0},
        {"se_opt_val_titlewait", "pc1_p5", "", 136, 60, 65, 21},
        {"Label7", "pc1_p5", "(単位1/1000s)", 208, 64, 0, 0},
        {"rdg_val_suf_app1", "pc1_p5", "", 8, 128, 145, 73},
    };
    // Controls are found by object name anywhere under the dialog, and the parent is checked by
    // name, so nesting such as a spin box inside GroupBox1 is verified too.
    for (const auto& c : controls) {
        auto* w = d.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent) << c.name;
        EXPECT_EQ(Caption(w), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y)) << c.name;
        // A table width of 0 skips the size check, because those captions size themselves to their
        // text.
        if (c.w) {
            EXPECT_EQ(w->size(), QSize(c.w, c.h)) << c.name;
        }
    }
    EXPECT_TRUE(d.bt_ok->isDefault());
    EXPECT_FALSE(d.bt_cancel->isDefault());

    const struct {
        BoundedSpinBox* box;
        int min, max;
    } bounds[] = {{d.se_opt_val_titlewait, 0, 10000},
                  {d.se_val_nsizex, 1, 65536},
                  {d.se_val_nsizey, 1, 65536},
                  {d.se_jpeg_CQuality, 1, 100}};
    for (const auto& b : bounds) {
        EXPECT_EQ(b.box->minimum(), b.min) << b.box->objectName().toStdString();
        EXPECT_EQ(b.box->maximum(), b.max) << b.box->objectName().toStdString();
        EXPECT_EQ(b.box->singleStep(), 1);
    }

    // The radio group is hidden and disabled, but it still exists with its title and three items,
    // and the dialog still reads and writes its index.
    RadioGroup* g = d.rdg_val_suf_app1;
    EXPECT_TRUE(g->isHidden());
    EXPECT_FALSE(g->isEnabled());
    EXPECT_EQ(g->Box()->title(), "フォームの表示位置");
    const char* items[] = {"通常", "常に手前に表示", "常に奧に表示"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g->Item(i)->text(), QString::fromUtf8(items[i]));
}

// Settings outside the controls' ranges are shown clamped: pos 5 shows the last item (index 2),
// titlewait 20000 shows 10000, and nsizex 0 shows 1. val_usespi 256 shows unchecked, because only
// a stored 1 checks the box.
TEST_F(OptionsDialog, ControlsShowTheSettings) {
    settings.pos = 5;
    settings.val_usespi = 256;
    settings.val_titlewait = 20000;
    settings.val_rcolor = clRed;
    settings.val_nsizex = 0;
    settings.val_nsizey = 1234;
    settings.jpeg_CQuality = 85;
    settings.flag_irfrp = true;
    settings.jpeg_Grayscale = true;
    settings.jpeg_PEncoding = false;
    settings.flag_use_hint1 = false;
    Toptf_f1 d;
    EXPECT_EQ(d.rdg_val_suf_app1->ItemIndex(), 2);
    EXPECT_TRUE(d.rdg_val_suf_app1->Item(2)->isChecked());
    EXPECT_FALSE(d.ckb_val_usespi->isChecked());
    EXPECT_EQ(d.se_opt_val_titlewait->value(), 10000);
    // The colour is shown as the label's Window background, and only autoFillBackground makes that
    // background paint.
    EXPECT_EQ(d.lb_val_rcolor->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_TRUE(d.lb_val_rcolor->autoFillBackground());
    EXPECT_EQ(d.se_val_nsizex->value(), 1);
    EXPECT_EQ(d.se_val_nsizey->value(), 1234);
    EXPECT_EQ(d.se_jpeg_CQuality->value(), 85);
    EXPECT_TRUE(d.ckb_flag_irfrp->isChecked());
    EXPECT_TRUE(d.ckb_jpeg_Grayscale->isChecked());
    EXPECT_FALSE(d.ckb_jpeg_PEncoding->isChecked());
    EXPECT_FALSE(d.ckb_flag_use_hint1->isChecked());
    EXPECT_TRUE(d.ckb_flag_use_hins1->isChecked());

    // The controls take their values when the dialog is built, so a second dialog is needed to see
    // pos -4, which leaves no item checked (index -1).
    settings.pos = -4;
    Toptf_f1 e;
    EXPECT_EQ(e.rdg_val_suf_app1->ItemIndex(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(e.rdg_val_suf_app1->Item(i)->isChecked());
}

// Escape, whether sent to the spin box or to the dialog, neither closes the dialog nor writes
// anything. Return in the spin box presses the default OK button, which clamps the typed 70000 to
// 65536, clamps pos 5 to 2, turns val_usespi 256 into 0, and writes pos and val_usespi at once,
// while the ini keeps its older val_nsizex line.
TEST_F(OptionsDialog, EnterIsOkAndEscapeDoesNotClose) {
    settings.pos = 5;
    settings.val_usespi = 256;
    Toptf_f1 d;
    ShowActive(d);
    d.pc1->setCurrentWidget(d.pc1_p2);
    d.se_val_nsizex->setFocus();
    QTest::keyClick(d.se_val_nsizex, Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(home.Get(kIni), "");

    TypeInto(d.se_val_nsizex, "70000");
    QTest::keyClick(d.se_val_nsizex, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(settings.val_nsizex, 65536);
    EXPECT_EQ(settings.pos, 2);
    EXPECT_EQ(settings.val_usespi, 0);
    const std::string ini = home.Get(kIni);
    EXPECT_NE(ini.find("pos=2\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("val_usespi=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("val_nsizex=640\n"), std::string::npos) << ini;  // until shut-down
}

// A typed value stays as typed while the box has focus and is clamped only when focus leaves it:
// "0" becomes "1" and "70000" becomes "65536". ReadValue clamps without leaving the box, which is
// how OK reads a box that still has focus, so a typed 12345 is stored as 10000.
TEST_F(OptionsDialog, TypedNumbersAreBroughtInsideOnLeavingTheBox) {
    Toptf_f1 d;
    ShowActive(d);
    d.pc1->setCurrentWidget(d.pc1_p4);
    TypeInto(d.se_jpeg_CQuality, "0");
    EXPECT_EQ(d.se_jpeg_CQuality->text(), "0");
    d.ckb_jpeg_Grayscale->setFocus();
    EXPECT_EQ(d.se_jpeg_CQuality->text(), "1");
    EXPECT_EQ(d.se_jpeg_CQuality->value(), 1);

    d.pc1->setCurrentWidget(d.pc1_p2);
    TypeInto(d.se_val_nsizey, "70000");
    EXPECT_EQ(d.se_val_nsizey->text(), "70000");
    d.se_val_nsizex->setFocus();
    EXPECT_EQ(d.se_val_nsizey->text(), "65536");

    // Letters cannot be typed; an emptied box reads as its lower bound, before and after leaving.
    TypeInto(d.se_val_nsizex, "abc");
    EXPECT_EQ(d.se_val_nsizex->text(), "");
    EXPECT_EQ(d.se_val_nsizex->ReadValue(), 1);
    d.se_val_nsizey->setFocus();
    EXPECT_EQ(d.se_val_nsizex->text(), "1");

    d.pc1->setCurrentWidget(d.pc1_p5);
    TypeInto(d.se_opt_val_titlewait, "12345");
    EXPECT_EQ(d.se_opt_val_titlewait->ReadValue(), 10000);  // read without leaving, as OK does
    QTest::mouseClick(d.bt_ok, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(settings.val_titlewait, 10000);
    EXPECT_EQ(settings.jpeg_CQuality, 1);
    EXPECT_EQ(settings.val_nsizey, 65536);
    EXPECT_EQ(settings.val_nsizex, 1);
}

// The ini's quality of 80 is loaded, and OK changes the setting to 55 while the ini keeps 80; only
// SaveSettings puts 55 into the file.
TEST_F(OptionsDialog, QualityAloneStaysOutOfTheStoreUntilShutdown) {
    home.Put(kIni, "[option]\njpeg_CQuality=80\n");
    LoadSettings(settings, startup.settingsKey);
    Toptf_f1 d;
    d.se_jpeg_CQuality->setValue(55);
    QTest::mouseClick(d.bt_ok, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(settings.jpeg_CQuality, 55);
    EXPECT_NE(home.Get(kIni).find("jpeg_CQuality=80\n"), std::string::npos);
    SaveSettings(settings, startup.settingsKey, startup.commonKey, "/opt/vornix/vornix");
    EXPECT_NE(home.Get(kIni).find("jpeg_CQuality=55\n"), std::string::npos);
}

// Accepting blue in the colour dialog changes only the dialog's colour field. With 00BBGGRR order,
// blue (0, 0, 255) reads 0xFF0000. Cancel then closes with kAbort, leaves every option setting
// equal to before, and writes nothing to the ini.
TEST_F(OptionsDialog, CancelAfterChangesKeepsEverything) {
    settings.val_rcolor = 0x030201;
    const OptionPageValues before = OptionValues(settings);
    Toptf_f1 d;
    ShowActive(d);
    OnNextModal modal1([](QWidget* w) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(cd, nullptr);
        cd->setCurrentColor(Qt::blue);
        cd->accept();
    });
    QTest::mouseClick(d.lb_val_rcolor, Qt::LeftButton);
    EXPECT_EQ(d.ColorFieldValue(), 0xFF0000);  // blue as 00BBGGRR
    d.ckb_flag_irfrp->setChecked(true);
    d.ckb_flag_use_hins1->setChecked(false);
    d.ckb_val_usespi->setChecked(false);
    d.se_val_nsizex->setValue(10);
    d.se_jpeg_CQuality->setValue(3);
    d.se_opt_val_titlewait->setValue(0);
    QTest::mouseClick(d.bt_cancel, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), Toptf_f1::kAbort);
    EXPECT_EQ(OptionValues(settings), before);
    EXPECT_EQ(home.Get(kIni), "");
}

// The field 0x336699 is 00BBGGRR, so the colour dialog opens at red 0x99, green 0x66 and blue
// 0x33. Rejecting it leaves the field and the background unchanged. Accepting (1, 2, 3) gives a
// field of 0x030201, which reaches the settings only when OK is pressed.
TEST_F(OptionsDialog, ColourDialogStartsAtTheFieldAndCancelKeepsIt) {
    settings.val_rcolor = 0x336699;
    Toptf_f1 d;
    ShowActive(d);
    QColor offered;
    OnNextModal modal2([&](QWidget* w) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        offered = cd->currentColor();
        cd->setCurrentColor(Qt::green);
        cd->reject();
    });
    QTest::mouseClick(d.lb_val_rcolor, Qt::LeftButton);
    EXPECT_EQ(offered, QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(d.ColorFieldValue(), 0x336699);
    EXPECT_EQ(d.lb_val_rcolor->palette().color(QPalette::Window), QColor(0x99, 0x66, 0x33));

    OnNextModal modal3([](QWidget* w) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        cd->setCurrentColor(QColor(1, 2, 3));
        cd->accept();
    });
    QTest::mouseClick(d.lb_val_rcolor, Qt::LeftButton);
    EXPECT_EQ(settings.val_rcolor, 0x336699);  // nothing stored before OK
    QTest::mouseClick(d.bt_ok, Qt::LeftButton);
    EXPECT_EQ(settings.val_rcolor, 0x030201);
}

// RunOptionsDialog returns true for OK, with the changes taken, and false for Cancel. The checkbox
// change made before Cancel is dropped, so flag_use_hins1 keeps the false that the first run
// stored.
TEST_F(OptionsDialog, RunOptionsDialogTellsOkFromCancel) {
    OnNextModal modal4([](QWidget* w) {
        auto* d = qobject_cast<Toptf_f1*>(w);
        ASSERT_NE(d, nullptr);
        d->ckb_flag_use_hins1->setChecked(false);
        d->ckb_flag_irfrp->setChecked(true);
        d->bt_ok->click();
    });
    EXPECT_TRUE(RunOptionsDialog(nullptr));
    EXPECT_FALSE(settings.flag_use_hins1);
    EXPECT_TRUE(settings.flag_irfrp);

    OnNextModal modal5([](QWidget* w) {
        auto* d = qobject_cast<Toptf_f1*>(w);
        d->ckb_flag_use_hins1->setChecked(true);
        d->bt_cancel->click();
    });
    EXPECT_FALSE(RunOptionsDialog(nullptr));
    EXPECT_FALSE(settings.flag_use_hins1);
}

using SplashTitle = DialogTest;

// There is only one splash: a second ShowSplash returns the same window. It is centred on the
// primary screen; on a 1920×1080 screen, for example, the 359×180 window sits at (780, 450).
// close() is refused; only CloseSplash destroys it (the QPointer goes null), and calling
// CloseSplash again does nothing.
TEST_F(SplashTitle, ShowsCentredOnTopWithTheUserInRedAndOnlyCloseSplashCloses) {
    Ttitle3_f1* s = Ttitle3_f1::ShowSplash();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Ttitle3_f1::Current(), s);
    EXPECT_EQ(Ttitle3_f1::ShowSplash(), s);  // at most one
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(s->geometry(), QRect(screen.x() + (screen.width() - 359) / 2,
                                   screen.y() + (screen.height() - 180) / 2, 359, 180));
    QLabel* caption = s->CaptionLabel();
    EXPECT_EQ(caption->text(), "tester");
    EXPECT_EQ(caption->pos(), QPoint(0, 162));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(s->font().pixelSize(), 13);

    // The shipped mask is white all over: the picture shows as it is.
    const Bitmap picture = ReadBmpFile(VORNIX_SOURCE_DIR "/resources/title1.bmp");
    // The composite is compared pixel by pixel with the picture file. The & 0xFFFFFF drops the
    // alpha byte of each QRgb, leaving only the RGB value that pixelRgb gives.
    const QImage shown = s->Composite();
    ASSERT_EQ(shown.size(), QSize(359, 180));
    int differing = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 359; ++x)
            differing += (shown.pixel(x, y) & 0xFFFFFF) != picture.pixelRgb(x, y);
    EXPECT_EQ(differing, 0);

    EXPECT_FALSE(s->close());
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(Ttitle3_f1::Current(), s);

    QPointer<Ttitle3_f1> watch(s);
    Ttitle3_f1::CloseSplash();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(Ttitle3_f1::Current(), nullptr);
    Ttitle3_f1::CloseSplash();  // nothing showing: nothing happens
    EXPECT_EQ(Ttitle3_f1::Current(), nullptr);
}

// A missing picture, a missing mask, and a .xpm resource given as the picture each make ShowSplash
// throw EGeneral with "LoadBitMap err". No current splash and no top-level widget may be left
// behind.
TEST_F(SplashTitle, MissingResourceRaisesAndShowsNothing) {
    for (const auto& [picture, mask] :
         {std::pair{QStringLiteral(":/no_such.bmp"), kSplashMaskResource},
          std::pair{kSplashPictureResource, QStringLiteral(":/no_such_mask.bmp")},
          std::pair{QStringLiteral(":/icons/vornix.xpm"), kSplashMaskResource}}) {
        try {
            Ttitle3_f1::ShowSplash(picture, mask);
            ADD_FAILURE() << "no error for " << picture.toStdString();
        } catch (const EGeneral& e) {
            EXPECT_STREQ(e.what(), "LoadBitMap err");
        }
        EXPECT_EQ(Ttitle3_f1::Current(), nullptr);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
}

using VersionBox = DialogTest;

namespace {
// Replaces the box's beep callback with one that counts calls, so tests can tell a refused close
// (one beep each) from an ignored key (no beep).
struct BeepCounter {
    int beeps = 0;
    void Attach(Tverbox5_f1& box) {
        box.beep = [this] { ++beeps; };
    }
};
}  // namespace

// The box beeps once when it is shown, and each control's full geometry and text are checked
// against the table. The final click on OK closes the box before it is destroyed.
TEST_F(VersionBox, LayoutAndContents) {
    Tverbox5_f1 box(FillVersionBoxData(ProgramVersionRecord(), "山田", "/opt/vornix/vornix"));
    BeepCounter b;
    b.Attach(box);
    box.show();
    EXPECT_EQ(box.windowTitle(), "バージョン情報");
    EXPECT_EQ(box.size(), QSize(309, 233));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(box.font().pixelSize(), 15);
    const struct {
        const char* name;
        const char* parent;
        int x, y, w, h;
        const char* text;
    } controls[] = {
        {"Panel1", "verbox5", 11, 3, 286, 143, ""},
        {"ProgramIcon", "Panel1", 11, 11, 32, 32, ""},
        {"ProductName", "Panel1", 50, 14, 231, 15, "VORNIX 画像エディタ"},
        {"Version", "Panel1", 58, 41, 223, 15, "Vornix for linux  Ver " VORNIX_VERSION},
        {"Copyright", "Panel1", 66, 69, 192, 15, "Copyright(C)2026,quorix"},
        {"name1", "Panel1", 98, 96, 175, 15, "quorix開発チーム"},
        {"Bevel1", "verbox5", 11, 152, 286, 41, ""},
        {"name_prt1", "verbox5", 26, 164, 263, 15, "山田"},
        {"OKButton", "verbox5", 117, 200, 75, 25, "OK"},
    };
    for (const auto& c : controls) {
        auto* w = box.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent) << c.name;
        EXPECT_EQ(w->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
        EXPECT_EQ(Caption(w), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(box.Panel1->palette().color(QPalette::Window), QColor(0, 0x80, 0x80));
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
    EXPECT_EQ(box.name_prt1->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(box.OKButton->font().pixelSize(), 12);
    EXPECT_EQ(b.beeps, 1);  // the information beep on show
    box.OKButton->click();
}

// The window manager's close and reject() are both refused and each one beeps, while Escape is
// ignored with no beep. Return accepts the box without a beep, and when the box is shown again its
// refusal of close comes back.
TEST_F(VersionBox, OnlyOkOrEnterCloses) {
    Tverbox5_f1 box(FillVersionBoxData(ProgramVersionRecord(), "u", "/p"));
    BeepCounter b;
    b.Attach(box);
    ShowActive(box);
    ASSERT_EQ(b.beeps, 1);

    EXPECT_FALSE(box.close());  // the window manager's close
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(b.beeps, 2);
    box.reject();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(b.beeps, 3);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(b.beeps, 3);  // Escape does nothing at all

    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(b.beeps, 3);

    // Shown again it guards itself again; the OK button closes it.
    box.show();
    EXPECT_FALSE(box.close());
    QTest::mouseClick(box.OKButton, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

// Before the box has ever been shown, close is allowed and makes no beep.
TEST_F(VersionBox, NeverShownClosesFreely) {
    Tverbox5_f1 box(FillVersionBoxData(ProgramVersionRecord(), "u", "/p"));
    BeepCounter b;
    b.Attach(box);
    EXPECT_TRUE(box.close());
    EXPECT_EQ(b.beeps, 0);
}

// The box runs modally; inside its loop the beep is silenced and close is refused. Then Enter
// accepts the box, so RunVersionBox returns, and the user line shows the "tester" name set by the
// fixture.
TEST_F(VersionBox, RunVersionBoxShowsTheProgramRecordModally) {
    QString line, user;
    OnNextModal modal6([&](QWidget* w) {
        auto* box = qobject_cast<Tverbox5_f1*>(w);
        ASSERT_NE(box, nullptr);
        line = box->Version->text();
        user = box->name_prt1->text();
        box->beep = [] {};
        box->close();  // refused
        QTest::keyClick(box, Qt::Key_Enter);
    });
    RunVersionBox(nullptr);
    EXPECT_EQ(line, "Vornix for linux  Ver " VORNIX_VERSION);
    EXPECT_EQ(user, "tester");
}

#include "ChannelPanel.h"
#include "Picture.h"
#include "PictureSlider.h"
#include "PictureSwitch.h"
#include "PortSelector.h"
#include "StaticTextButton.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdlib>

// Runs once at the screen's own pixel ratio and once at twice that. Pictures
// are loaded from files as the panel loads them, with an @2x file beside each
// plain one: red at 1x and blue at 2x, so the colour tells which was drawn.
// Each control is drawn alone onto a known background, so that a pixel
// checked is one the control painted, not one left over.
class RenderTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void everyKindDraws();
  void sharpPicturesOnHighDensity();
  void picturesDrawnForTheRatio_data();
  void picturesDrawnForTheRatio();
  void oneDisabledLook_data();
  void oneDisabledLook();

private:
  QIcon TwoScaleIcon(const QString& name, const QSize& size);
  QColor ExpectedColour() const;
  QImage Painted(QWidget& widget) const;
  QColor ColourAt(QWidget& widget, const QPoint& logical) const;

  QTemporaryDir FDir;
  qreal FRatio = 1;
};

namespace {
const QColor kOneX(255, 0, 0);
const QColor kTwoX(0, 0, 255);
// Under every control as it is drawn; none of them paints this colour.
const QColor kBackground(0xFF, 0x00, 0xFF);
// A slider's track where the thumb is not: its colour 0xC0 darkened by 140 %.
const QColor kTrack(0x89, 0x89, 0x89);

int CountOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += image.pixelColor(x, y) == colour;
  return count;
}
} // namespace

void RenderTest::initTestCase() {
  QVERIFY(FDir.isValid());
  FRatio = qApp->devicePixelRatio();
  qInfo("device pixel ratio %g", FRatio);
}

// JPEG files, as the layout's pictures are; no file for 1.5, so a screen of
// that ratio gets the sharper one, made smaller.
QIcon RenderTest::TwoScaleIcon(const QString& name, const QSize& size) {
  const QString plain = FDir.filePath(name + ".jpg");
  QImage one(size, QImage::Format_RGB32);
  one.fill(kOneX);
  one.save(plain, "jpeg", 100);
  QImage two(size * 2, QImage::Format_RGB32);
  two.fill(kTwoX);
  two.save(FDir.filePath(name + "@2x.jpg"), "jpeg", 100);
  return QIcon(plain);
}

QColor RenderTest::ExpectedColour() const {
  return FRatio >= 1.5 ? kTwoX : kOneX;
}

// What the control (and its children) paint over the known background, at
// the screen's pixel ratio; its own background is not filled for it.
QImage RenderTest::Painted(QWidget& widget) const {
  QPixmap pixmap(widget.size() * FRatio);
  pixmap.setDevicePixelRatio(FRatio);
  pixmap.fill(kBackground);
  widget.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  return pixmap.toImage();
}

QColor RenderTest::ColourAt(QWidget& widget, const QPoint& logical) const {
  return Painted(widget).pixelColor(
      QPoint(qRound(logical.x() * FRatio), qRound(logical.y() * FRatio)));
}

void RenderTest::everyKindDraws() {
  QWidget window;
  auto* panel = new TChannelPanel(&window);
  panel->setGeometry(0, 0, 400, 300);
  panel->SetColor(QColor(0x80, 0x80, 0x80));
  QList<QWidget*> controls;
  auto* off = new TPictureSwitch(panel);
  off->setGeometry(10, 10, 32, 48);
  auto* on = new TPictureSwitch(panel);
  on->setGeometry(50, 10, 32, 48);
  on->SetStateOn(true);
  auto* slider = new TPictureSlider(panel);
  slider->setGeometry(100, 10, 49, 220);
  auto* text = new TStaticTextButton(panel);
  text->setGeometry(160, 10, 111, 34);
  text->SetCaption("Lock");
  auto* picture = new TPicture(panel);
  picture->setGeometry(160, 60, 16, 16);
  picture->SetPicture(SolidIcon(QSize(16, 16), QColor(0, 200, 0)));
  auto* selector = new TPortSelector(&window);
  selector->setGeometry(160, 100, 109, 21);
  selector->addItems({"COM1", "COM4"});
  controls << panel << off << on << slider << text << picture << selector;
  window.resize(400, 300);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  slider->setFocus();
  off->setEnabled(false);

  for (QWidget* control : controls) {
    const QPixmap pixmap = control->grab();
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.devicePixelRatio(), FRatio);
    QCOMPARE(pixmap.size(), control->size() * FRatio);
    const QImage painted = Painted(*control);
    QVERIFY2(CountOf(painted, kBackground) < painted.width() * painted.height(),
             control->metaObject()->className());
  }
  // These fill all of their rectangle.
  for (QWidget* control : std::initializer_list<QWidget*>{panel, off, on, slider, text}) {
    QVERIFY2(CountOf(Painted(*control), kBackground) == 0, control->metaObject()->className());
  }
  QCOMPARE(ColourAt(*panel, QPoint(395, 295)), QColor(0x80, 0x80, 0x80));
  QCOMPARE(ColourAt(*on, QPoint(16, 24)), QColor(0xC0, 0xC0, 0xC0));
  QVERIFY2(ColourAt(*off, QPoint(16, 24)) != QColor(0xC0, 0xC0, 0xC0),
           "the built-in off-picture is drawn");
  QCOMPARE(ColourAt(*picture, QPoint(8, 8)), QColor(0, 200, 0));
  // The slider's own colour beside the track, its thumb at the bottom and
  // the bare track at the top.
  QCOMPARE(ColourAt(*slider, QPoint(5, 100)), QColor(0xC0, 0xC0, 0xC0));
  const QColor thumb = ColourAt(*slider, QPoint(24, 207));
  QVERIFY2(thumb != QColor(0xC0, 0xC0, 0xC0) && thumb != kBackground, "the thumb is drawn");
  QCOMPARE(ColourAt(*slider, QPoint(24, 12)), kTrack);
}

void RenderTest::sharpPicturesOnHighDensity() {
  QWidget window;
  auto* toggle = new TPictureSwitch(&window);
  toggle->setGeometry(0, 0, 72, 72);
  toggle->SetGlyphOn(TwoScaleIcon("motor-right", QSize(72, 72)));
  toggle->SetStateOn(true);
  auto* slider = new TPictureSlider(&window);
  slider->setGeometry(80, 0, 49, 220);
  slider->SetThumbNormal(TwoScaleIcon("thumb", QSize(21, 21)));
  slider->SetValue(7);
  auto* picture = new TPicture(&window);
  picture->setGeometry(140, 0, 32, 32);
  picture->SetPicture(TwoScaleIcon("badge", QSize(32, 32)));
  window.resize(200, 230);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  // JPEG may move a solid colour by a step or two.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           12;
  };
  QVERIFY(near(ColourAt(*toggle, QPoint(36, 36)), ExpectedColour()));
  QVERIFY(near(ColourAt(*slider, QPoint(24, 12)), ExpectedColour()));
  QCOMPARE(ColourAt(*slider, QPoint(24, 207)), kTrack);
  QVERIFY(near(ColourAt(*picture, QPoint(16, 16)), ExpectedColour()));
}

namespace {

// A JPEG file of random blocks, different for every seed, and the pixels it
// decodes to.
QImage WriteNoise(const QString& path, const QSize& size, quint32 seed) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      // Blocks of 3 pixels: a picture scaled by 1.5 or 2 would blur them.
      QRandomGenerator cell(seed * 7919 + quint32((y / 3) * 1000 + x / 3));
      image.setPixel(x, y, cell.generate() | 0xFF000000u);
    }
  }
  if (!image.save(path, "jpeg", 100)) {
    return {};
  }
  return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Whether `part` appears in `whole`, pixel for pixel, anywhere.
bool Contains(const QImage& whole, const QImage& part) {
  for (int y = 0; y + part.height() <= whole.height(); ++y) {
    for (int x = 0; x + part.width() <= whole.width(); ++x) {
      bool same = true;
      for (int v = 0; same && v < part.height(); ++v) {
        for (int u = 0; same && u < part.width(); ++u) {
          same = whole.pixel(x + u, y + v) == part.pixel(u, v);
        }
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

void RenderTest::picturesDrawnForTheRatio_data() {
  QTest::addColumn<QString>("kind");
  for (const char* kind : {"switch", "slider thumb", "picture"}) {
    QTest::newRow(kind) << kind;
  }
}

// Beside each picture file lie files drawn for 1.5 and 2, as the picture
// generator writes them; on a screen of each of these ratios (one run each)
// the control shows that file's pixels as they are, not another file scaled.
// The thumb is 27 pixels, 41 at 1.5.
void RenderTest::picturesDrawnForTheRatio() {
  QFETCH(QString, kind);
  const qreal ratio = FRatio;
  if (ratio != 1 && ratio != 1.5 && ratio != 2) {
    QSKIP("pictures are drawn for ratios 1, 1.5 and 2 only");
  }

  const QSize size = kind == "switch"    ? QSize(32, 48)
                     : kind == "picture" ? QSize(62, 16)
                                         : QSize(27, 27);
  const QString base = FDir.filePath(kind.section(' ', 0, 0) + ".jpg");
  QImage expected;
  for (const qreal at : {1.0, 1.5, 2.0}) {
    const QString path =
        at == 1 ? base : QString(base).insert(base.size() - 4, QStringLiteral("@%1x").arg(at));
    const QImage written = WriteNoise(path, (QSizeF(size) * at).toSize(), quint32(at * 10));
    QVERIFY(!written.isNull());
    if (at == ratio) {
      expected = written;
    }
  }
  const QIcon icon(base);

  QWidget window;
  QWidget* control = nullptr;
  if (kind == "switch") {
    auto* toggle = new TPictureSwitch(&window);
    toggle->setGeometry(0, 0, 32, 48);
    toggle->SetGlyphOff(icon);
    control = toggle;
  } else if (kind == "slider thumb") {
    auto* slider = new TPictureSlider(&window);
    slider->setGeometry(0, 0, 49, 220);
    slider->SetThumbNormal(icon);
    slider->SetValue(3);
    control = slider;
  } else {
    auto* picture = new TPicture(&window);
    picture->setGeometry(0, 0, 62, 16);
    picture->SetPicture(icon);
    control = picture;
  }
  window.resize(100, 240);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  control->clearFocus();

  const QImage painted = Painted(*control).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(painted.size(), (QSizeF(control->size()) * ratio).toSize());
  QVERIFY2(Contains(painted, expected), "the file drawn for this ratio, pixel for pixel");
}

void RenderTest::oneDisabledLook_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("byPanel");
  for (const char* kind : {"switch on", "switch off", "built-in off", "slider", "static text"}) {
    QTest::newRow(qPrintable(QString("%1, disabled").arg(kind))) << kind << false;
    QTest::newRow(qPrintable(QString("%1, in a disabled panel").arg(kind))) << kind << true;
  }
}

// Whatever the kind, and whether it or its container is disabled: the picture
// of the enabled control, washed grey; enabled again, the same pixels as
// before.
void RenderTest::oneDisabledLook() {
  QFETCH(QString, kind);
  QFETCH(bool, byPanel);

  QWidget window;
  auto* panel = new TChannelPanel(&window);
  panel->setGeometry(0, 0, 240, 240);
  TControl* control = nullptr;
  if (kind.contains("switch") || kind == "built-in off") {
    auto* toggle = new TPictureSwitch(panel);
    toggle->setGeometry(0, 0, 32, 48);
    toggle->SetGlyphOn(SolidIcon(QSize(32, 48), QColor(0, 200, 0)));
    if (kind != "built-in off") {
      toggle->SetGlyphOff(SolidIcon(QSize(32, 48), QColor(200, 0, 0)));
    }
    toggle->SetStateOn(kind == "switch on");
    control = toggle;
  } else if (kind == "slider") {
    auto* slider = new TPictureSlider(panel);
    slider->setGeometry(0, 0, 49, 220);
    slider->SetValue(3);
    control = slider;
  } else {
    auto* text = new TStaticTextButton(panel);
    text->setGeometry(0, 0, 237, 34);
    text->SetCaption("Start");
    text->SetColor(QColor(0x00, 0x80, 0x00));
    control = text;
  }
  window.resize(240, 240);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  control->clearFocus(); // its frame would go with the focus

  const QImage enabled = Painted(*control).convertToFormat(QImage::Format_ARGB32);
  QImage expected = enabled;
  TControl::GreyOut(expected);
  QVERIFY(expected != enabled);

  byPanel ? panel->SetEnabled(false) : control->setEnabled(false);
  QVERIFY(!control->Usable());
  const QImage disabled = Painted(*control).convertToFormat(QImage::Format_ARGB32);
  if (kind == "static text") {
    // Its own colour, greyed, would be the grey of the channel area around
    // it: greyed, the button has a light face of its own, and an edge.
    QVERIFY(disabled != expected);
    for (int y = 0; y < disabled.height(); ++y) {
      for (int x = 0; x < disabled.width(); ++x) {
        const QRgb pixel = disabled.pixel(x, y);
        QVERIFY(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
      }
    }
    const int ratio = int(disabled.devicePixelRatio());
    const int face = qGray(disabled.pixel(5 * ratio, disabled.height() - 4 * ratio));
    QVERIFY2(face >= 0xB0, qPrintable(QString("face %1").arg(face, 0, 16)));
  } else {
    QCOMPARE(disabled, expected);
  }
  byPanel ? panel->SetEnabled(true) : control->setEnabled(true);
  QCOMPARE(Painted(*control).convertToFormat(QImage::Format_ARGB32), enabled);
}

QTEST_MAIN(RenderTest)
#include "RenderTest.moc"

// Draws the panel's pictures and writes them as JPEG files, each at 1x, 1.5x
// and 2x ("name@1.5x.jpg", "name@2x.jpg") so that a high-DPI screen gets
// pixels drawn for its ratio (widgets/PictureEngine picks them),
// and the program's icon as PNG files with transparency at the sizes of an
// icon theme ("icon_48.png") and as one SVG file ("icon.svg").
// Every picture is drawn from vector shapes at the target scale, never
// enlarged from pixels, and the letters are our own stroked shapes, so the
// output does not depend on the fonts installed. Regenerate with:
//
// clang-format off
//   cmake --build build/default --target tessaloom-pictures && build/default/tools/tessaloom-pictures panel/images
// clang-format on
//
// and commit the files. `--sheet file.png` also writes a contact sheet of the
// files just written, decoded again and enlarged, to look at them.
//
// JPEG keeps no transparency, so each of those pictures is painted on the
// colour its widget shows around it; the icon, shown on any background, is not.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor HeaderGrey(0x43, 0x43, 0x43);

// --- Letters ----------------------------------------------------------------

// The centre line of a capital in the box `r` (its stroke reaches half a pen
// width beyond). Only the letters the pictures use.
QPainterPath letterPath(char c, const QRectF& r) {
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  auto P = [&](qreal u, qreal v) { return QPointF(x + u * w, y + v * h); };
  QPainterPath p;
  switch (c) {
  case 'A':
    p.moveTo(P(0, 1));
    p.lineTo(P(0.5, 0));
    p.lineTo(P(1, 1));
    p.moveTo(P(0.2, 0.6));
    p.lineTo(P(0.8, 0.6));
    break;
  case 'B': {
    const qreal rt = 0.42 * w, rb = 0.47 * w;
    p.moveTo(P(0, 0.5));
    p.lineTo(P(0, 0));
    p.lineTo(QPointF(x + 0.92 * w - rt, y));
    p.arcTo(QRectF(x + 0.92 * w - 2 * rt, y, 2 * rt, h / 2), 90, -180);
    p.lineTo(P(0, 0.5));
    p.lineTo(P(0, 1));
    p.lineTo(QPointF(x + w - rb, y + h));
    p.arcTo(QRectF(x + w - 2 * rb, y + h / 2, 2 * rb, h / 2), -90, 180);
    p.lineTo(P(0, 0.5));
    break;
  }
  case 'C':
    p.arcMoveTo(r, 42);
    p.arcTo(r, 42, 276);
    break;
  case 'D': {
    const qreal rx = 0.62 * w;
    p.moveTo(P(0, 0));
    p.lineTo(P(0, 1));
    p.lineTo(QPointF(x + w - rx, y + h));
    p.arcTo(QRectF(x + w - 2 * rx, y, 2 * rx, h), -90, 180);
    p.closeSubpath();
    break;
  }
  case 'E':
  case 'F':
    p.moveTo(P(1, 0));
    p.lineTo(P(0, 0));
    p.lineTo(P(0, 1));
    if (c == 'E')
      p.lineTo(P(1, 1));
    p.moveTo(P(0, 0.5));
    p.lineTo(P(0.82, 0.5));
    break;
  case 'G':
    p.arcMoveTo(r, 42);
    p.arcTo(r, 42, 318);
    p.lineTo(P(0.56, 0.5));
    break;
  case 'H':
    p.moveTo(P(0, 0));
    p.lineTo(P(0, 1));
    p.moveTo(P(1, 0));
    p.lineTo(P(1, 1));
    p.moveTo(P(0, 0.5));
    p.lineTo(P(1, 0.5));
    break;
  case 'S': {
    const QRectF top(x, y, w, h / 2), bottom(x, y + h / 2, w, h / 2);
    p.arcMoveTo(top, 25);
    p.arcTo(top, 25, 245);
    p.arcTo(bottom, 90, -245);
    break;
  }
  case 'T':
    p.moveTo(P(0, 0));
    p.lineTo(P(1, 0));
    p.moveTo(P(0.5, 0));
    p.lineTo(P(0.5, 1));
    break;
  default:
    break;
  }
  return p;
}

// Width of a capital relative to its height, so that a word looks even.
qreal letterWidth(char c) {
  switch (c) {
  case 'A':
    return 0.86;
  case 'C':
  case 'G':
    return 0.80;
  case 'D':
    return 0.74;
  case 'B':
  case 'H':
    return 0.70;
  case 'E':
  case 'F':
  case 'S':
    return 0.62;
  case 'T':
    return 0.72;
  default:
    return 0.7;
  }
}

void strokeLetter(QPainter& p, char c, const QRectF& box, qreal pen, const QColor& colour) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(letterPath(c, box));
  p.restore();
}

// --- Pictures ---------------------------------------------------------------
// Each draws in logical pixels of the 1x picture; the painter is scaled.

// A rocker switch in its bezel, seen from the front. On: the upper half, marked
// with a bar, is pressed in and the lamp above it is lit green. Off: the lower
// half, marked with a ring, is pressed in and the lamp is dark.
void drawRocker(QPainter& p, bool on) {
  // Soft shadow of the bezel on the silver background.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(QRectF(4.5, 2.5, 25, 45), 4, 4);

  // Bezel.
  QLinearGradient bezel(0, 1, 0, 46);
  bezel.setColorAt(0, QColor(0x4A, 0x4A, 0x4A));
  bezel.setColorAt(1, QColor(0x22, 0x22, 0x22));
  p.setPen(QPen(QColor(0x18, 0x18, 0x18), 1));
  p.setBrush(bezel);
  p.drawRoundedRect(QRectF(3.5, 1.5, 25, 45), 3.5, 3.5);
  p.setPen(QPen(QColor(255, 255, 255, 45), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4.5, 2.5, 23, 43), 2.5, 2.5);

  // Lamp.
  const QPointF lamp(16, 8);
  if (on) {
    QRadialGradient glow(lamp, 7);
    glow.setColorAt(0, QColor(0x6C, 0xFF, 0x6C, 150));
    glow.setColorAt(1, QColor(0x6C, 0xFF, 0x6C, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(lamp, 7, 7);
    QRadialGradient led(lamp + QPointF(-0.8, -0.9), 3.6);
    led.setColorAt(0, QColor(0xE8, 0xFF, 0xE8));
    led.setColorAt(0.35, QColor(0x52, 0xF0, 0x52));
    led.setColorAt(1, QColor(0x0E, 0x9A, 0x1E));
    p.setBrush(led);
    p.setPen(QPen(QColor(0x0A, 0x50, 0x10), 0.8));
  } else {
    QRadialGradient led(lamp + QPointF(-0.8, -0.9), 3.6);
    led.setColorAt(0, QColor(0x6A, 0x78, 0x6A));
    led.setColorAt(1, QColor(0x24, 0x30, 0x24));
    p.setBrush(led);
    p.setPen(QPen(QColor(0x10, 0x14, 0x10), 0.8));
  }
  p.drawEllipse(lamp, 3.2, 3.2);

  // Paddle: the half pressed in is dark and shaded away from the light, the
  // half standing out is lit on its face.
  const QRectF paddle(7.5, 14.5, 17, 29);
  const qreal mid = paddle.center().y();
  QRectF upper(paddle.left(), paddle.top(), paddle.width(), mid - paddle.top());
  QRectF lower(paddle.left(), mid, paddle.width(), paddle.bottom() - mid);
  auto halfGradient = [](const QRectF& half, bool pressed, bool isUpper) {
    QLinearGradient g(half.topLeft(), half.bottomLeft());
    if (pressed) {
      g.setColorAt(0, QColor(isUpper ? 0x26 : 0x40, isUpper ? 0x26 : 0x40, isUpper ? 0x26 : 0x40));
      g.setColorAt(1, QColor(isUpper ? 0x40 : 0x2A, isUpper ? 0x40 : 0x2A, isUpper ? 0x40 : 0x2A));
    } else {
      g.setColorAt(0, QColor(isUpper ? 0x9C : 0x7E, isUpper ? 0x9C : 0x7E, isUpper ? 0x9C : 0x7E));
      g.setColorAt(1, QColor(isUpper ? 0x6A : 0x58, isUpper ? 0x6A : 0x58, isUpper ? 0x6A : 0x58));
    }
    return g;
  };
  QPainterPath paddlePath;
  paddlePath.addRoundedRect(paddle, 2, 2);
  p.save();
  p.setClipPath(paddlePath);
  p.setPen(Qt::NoPen);
  p.setBrush(halfGradient(upper, on, true));
  p.drawRect(upper);
  p.setBrush(halfGradient(lower, !on, false));
  p.drawRect(lower);
  // The edge where the raised half stands above the pressed one.
  p.setPen(QPen(on ? QColor(0xB8, 0xB8, 0xB8) : QColor(0x14, 0x14, 0x14), 1));
  p.drawLine(QPointF(paddle.left(), mid), QPointF(paddle.right(), mid));
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
  p.drawPath(paddlePath);

  // Marks: a bar on the upper half, a ring on the lower one.
  const QColor mark(0xE6, 0xE6, 0xE6);
  const QColor dimMark(0xB0, 0xB0, 0xB0);
  p.setPen(QPen(on ? dimMark : mark, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, upper.top() + 4.5), QPointF(16, upper.bottom() - 4.5));
  p.setPen(QPen(on ? mark : dimMark, 1.4));
  p.drawEllipse(lower.center(), 2.8, 2.8);
}

// A small DC motor seen from the side, its shaft to the right, above a straight
// arrow. On: arrow to the right on a dark grey field. Off: arrow to the left on
// a silver field.
void drawMotor(QPainter& p, bool right) {
  const QRectF field(1.5, 1.5, 69, 69);
  QLinearGradient fieldGradient(field.topLeft(), field.bottomLeft());
  QColor edge, highlight;
  if (right) {
    fieldGradient.setColorAt(0, QColor(0x58, 0x58, 0x58));
    fieldGradient.setColorAt(1, QColor(0x3A, 0x3A, 0x3A));
    edge = QColor(0x22, 0x22, 0x22);
    highlight = QColor(255, 255, 255, 40);
  } else {
    fieldGradient.setColorAt(0, QColor(0xD2, 0xD2, 0xD2));
    fieldGradient.setColorAt(1, QColor(0xB6, 0xB6, 0xB6));
    edge = QColor(0x84, 0x84, 0x84);
    highlight = QColor(255, 255, 255, 150);
  }
  p.setPen(QPen(edge, 1));
  p.setBrush(fieldGradient);
  p.drawRoundedRect(field, 6, 6);
  p.setPen(QPen(highlight, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(field.adjusted(1, 1, -1, -1), 5, 5);

  const QColor outline(0x1E, 0x1E, 0x1E);
  auto cylinder = [](qreal top, qreal bottom, QColor dark, QColor mid, QColor light) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, mid);
    g.setColorAt(0.28, light);
    g.setColorAt(0.62, mid);
    g.setColorAt(1, dark);
    return g;
  };

  // Shaft and the flange it leaves through.
  p.setPen(QPen(outline, 0.8));
  p.setBrush(cylinder(27.5, 32.5, QColor(0x70, 0x70, 0x70), QColor(0xB4, 0xB4, 0xB4),
                      QColor(0xF4, 0xF4, 0xF4)));
  p.drawRect(QRectF(50, 27.5, 13, 5));
  p.setBrush(cylinder(22, 38, QColor(0x66, 0x66, 0x66), QColor(0xAA, 0xAA, 0xAA),
                      QColor(0xEE, 0xEE, 0xEE)));
  p.drawRoundedRect(QRectF(46.5, 22, 5, 16), 1.5, 1.5);

  // Can: the body, with its rolled seams.
  const QRectF can(16.5, 15.5, 31, 29);
  p.setPen(QPen(outline, 1));
  p.setBrush(cylinder(can.top(), can.bottom(), QColor(0x16, 0x3A, 0x5E), QColor(0x2E, 0x6C, 0xA8),
                      QColor(0x8C, 0xC4, 0xF0)));
  p.drawRoundedRect(can, 3.5, 3.5);
  p.setPen(QPen(QColor(0x10, 0x28, 0x44, 200), 0.9));
  for (qreal sx : {22.5, 41.5})
    p.drawLine(QPointF(sx, can.top() + 0.8), QPointF(sx, can.bottom() - 0.8));

  // End cap with the brush holders and two terminals.
  p.setPen(QPen(outline, 1));
  p.setBrush(cylinder(17.5, 42.5, QColor(0x2A, 0x2A, 0x2A), QColor(0x4C, 0x4C, 0x4C),
                      QColor(0x8A, 0x8A, 0x8A)));
  p.drawRoundedRect(QRectF(9.5, 17.5, 8, 25), 2.5, 2.5);
  p.setPen(QPen(QColor(0x5A, 0x3E, 0x10), 0.8));
  p.setBrush(QColor(0xD8, 0xA8, 0x40));
  p.drawRect(QRectF(11, 12.5, 2.5, 5));
  p.drawRect(QRectF(11, 42.5, 2.5, 5));

  // Arrow.
  const QColor arrowColour = right ? QColor(0x7C, 0xF0, 0x6C) : QColor(0x3C, 0x3C, 0x3C);
  const qreal ay = 57.5, x0 = 15, x1 = 57;
  QPainterPath arrow;
  arrow.moveTo(x0, ay - 2);
  arrow.lineTo(x1 - 10, ay - 2);
  arrow.lineTo(x1 - 10, ay - 6.5);
  arrow.lineTo(x1, ay);
  arrow.lineTo(x1 - 10, ay + 6.5);
  arrow.lineTo(x1 - 10, ay + 2);
  arrow.lineTo(x0, ay + 2);
  arrow.closeSubpath();
  if (!right) {
    QTransform mirror;
    mirror.translate(72, 0);
    mirror.scale(-1, 1);
    arrow = mirror.map(arrow);
  }
  p.setPen(QPen(right ? QColor(0x1C, 0x48, 0x18) : QColor(0xE8, 0xE8, 0xE8, 160), 1, Qt::SolidLine,
                Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(arrowColour);
  p.drawPath(arrow);
}

// The round slider thumb: a knob with a rounded rim and a dished centre,
// crossed by a groove that marks the value. Pressed: pushed in, so no shadow,
// the shading turned round and everything darker.
void drawThumb(QPainter& p, bool pressed) {
  const QPointF c(13.5, 13.5);
  const qreal r = 12;
  p.setPen(Qt::NoPen);
  if (!pressed) {
    const QPointF at = c + QPointF(0.6, 1.1);
    QRadialGradient shadow(at, r + 1.4);
    shadow.setColorAt(0.8, QColor(0, 0, 0, 80));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(at, r + 1.4, r + 1.4);
  }
  auto diagonal = [&](qreal radius, QColor from, QColor to) {
    QLinearGradient g(c.x() - radius * 0.7, c.y() - radius * 0.7, c.x() + radius * 0.7,
                      c.y() + radius * 0.7);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
  };

  // Rim: lit from the top left when it stands out, from the bottom right when
  // pushed in.
  p.setPen(QPen(QColor(0x2C, 0x2C, 0x2C), 1));
  p.setBrush(pressed ? diagonal(r, QColor(0x58, 0x58, 0x58), QColor(0xA8, 0xA8, 0xA8))
                     : diagonal(r, QColor(0xFF, 0xFF, 0xFF), QColor(0x6C, 0x6C, 0x6C)));
  p.drawEllipse(c, r, r);

  // Dish, shaded against the rim.
  const qreal d = 8.5;
  p.setPen(QPen(pressed ? QColor(0x50, 0x50, 0x50) : QColor(0x86, 0x86, 0x86), 0.8));
  p.setBrush(pressed ? diagonal(d, QColor(0x90, 0x90, 0x90), QColor(0x74, 0x74, 0x74))
                     : diagonal(d, QColor(0xB4, 0xB4, 0xB4), QColor(0xEC, 0xEC, 0xEC)));
  p.drawEllipse(c, d, d);

  // Groove, on whole pixels so that it stays sharp at 1x.
  p.setPen(QPen(pressed ? QColor(0x22, 0x22, 0x22) : QColor(0x38, 0x38, 0x38), 1));
  p.drawLine(QPointF(8, 13.5), QPointF(19, 13.5));
  p.setPen(QPen(pressed ? QColor(0xA4, 0xA4, 0xA4) : QColor(0xFF, 0xFF, 0xFF), 1));
  p.drawLine(QPointF(8, 14.5), QPointF(19, 14.5));
}

// An output's badge: its letter, white on a blue tile.
void drawBadge(QPainter& p, char letter) {
  const QRectF tile(2.5, 2.5, 27, 27);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 45));
  p.drawRoundedRect(tile.translated(0.6, 1), 6, 6);
  QLinearGradient g(tile.topLeft(), tile.bottomLeft());
  g.setColorAt(0, QColor(0x4C, 0x86, 0xD0));
  g.setColorAt(1, QColor(0x1C, 0x4C, 0x94));
  p.setPen(QPen(QColor(0x12, 0x30, 0x62), 1));
  p.setBrush(g);
  p.drawRoundedRect(tile, 6, 6);
  p.setPen(QPen(QColor(255, 255, 255, 70), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 5, 5);

  const qreal h = 14, w = h * letterWidth(letter);
  const QRectF box(16 - w / 2, 16 - h / 2, w, h);
  strokeLetter(p, letter, box.translated(0, 0.7), 2.7, QColor(0x0C, 0x24, 0x4C, 150));
  strokeLetter(p, letter, box, 2.7, QColor(0xFF, 0xFF, 0xFF));
}

// The box maker's mark: a tile of three rhombi, a cube seen from a corner, in
// three shades of teal.
void drawLogoMark(QPainter& p) {
  const QPointF c(8, 8.2);
  const qreal r = 7.2;
  QPointF v[6];
  for (int i = 0; i < 6; ++i) {
    const qreal a = (90 + 60 * i) * 3.14159265358979 / 180;
    v[i] = c + QPointF(r * std::cos(a), -r * std::sin(a));
  }
  // v[0] top, v[1] upper left, v[2] lower left, v[3] bottom, v[4] lower right,
  // v[5] upper right.
  auto face = [&](QPointF a, QPointF b, QPointF d, QColor colour) {
    QPolygonF poly;
    poly << a << b << (b + d - a) << d;
    p.setBrush(colour);
    p.drawPolygon(poly);
  };
  p.setPen(QPen(HeaderGrey, 0.7, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  face(c, v[1], v[5], QColor(0x8E, 0xE6, 0xDC));
  face(c, v[1], v[3], QColor(0x2E, 0xA8, 0x9C));
  face(c, v[3], v[5], QColor(0x17, 0x6E, 0x66));
}

// The box maker's name, in the light grey of the header's text. Stems, bars
// and the letters' places fall on whole pixels, so the word stays sharp at 1x.
void drawLogoText(QPainter& p) {
  struct Letter {
    char c;
    qreal width;
  };
  const Letter word[] = {{'T', 8}, {'E', 7}, {'S', 7}, {'S', 7}, {'A', 10}};
  const qreal pen = 2, gap = 4;
  qreal x = 2;
  for (const Letter& l : word) {
    strokeLetter(p, l.c, QRectF(x, 3, l.width, 10), pen, QColor(0xE4, 0xE4, 0xE4));
    x += l.width + gap;
  }
}

// --- The icon ---------------------------------------------------------------
// The program's icon is kept as a list of filled and stroked paths, so that the
// one drawing becomes both the PNG files at every size and the SVG file.

struct Shape {
  QPainterPath path;
  QBrush fill = Qt::NoBrush; // none, a colour or a linear gradient
  QPen stroke = Qt::NoPen;
};

QPainterPath rectPath(const QRectF& r) {
  QPainterPath path;
  path.addRect(r);
  return path;
}

QPainterPath roundedRectPath(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QPainterPath ellipsePath(const QPointF& centre, qreal rx, qreal ry) {
  QPainterPath path;
  path.addEllipse(centre, rx, ry);
  return path;
}

QPainterPath polygonPath(const QPolygonF& polygon) {
  QPainterPath path;
  path.addPolygon(polygon);
  path.closeSubpath();
  return path;
}

// The interface box, grey, seen from above the front right, with its eight
// output sockets and its cable, on a transparent ground in a 32 x 32 square.
// The large one also letters the sockets.
std::vector<Shape> iconShapes(bool large) {
  std::vector<Shape> shapes;
  const QColor outline(0x1A, 0x1A, 0x1A);
  const qreal line = large ? 0.4 : 0.8;

  // Cable from the right side, down out of the picture.
  QPainterPath cable;
  cable.moveTo(26, 17.5);
  cable.cubicTo(31, 17.5, 29.5, 26, 30, 33);
  shapes.push_back(
      {cable, Qt::NoBrush, QPen(QColor(0x14, 0x14, 0x14), 3, Qt::SolidLine, Qt::FlatCap)});
  shapes.push_back({cable, Qt::NoBrush,
                    QPen(QColor(0x9A, 0xA4, 0xB0), 3 - 2 * line, Qt::SolidLine, Qt::FlatCap)});
  shapes.push_back({cable.translated(-0.45, -0.2), Qt::NoBrush,
                    QPen(QColor(0xD8, 0xE0, 0xE8), 0.6, Qt::SolidLine, Qt::FlatCap)});

  // Shadow.
  shapes.push_back({roundedRectPath(QRectF(2.5, 25.5, 26, 3), 1.5), QColor(0, 0, 0, 70)});

  const QPen edge(outline, line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  QLinearGradient frontGradient(0, 10.5, 0, 27.5);
  frontGradient.setColorAt(0, QColor(0xC8, 0xC8, 0xC8));
  frontGradient.setColorAt(1, QColor(0x9C, 0x9C, 0x9C));
  shapes.push_back({polygonPath({QPointF(2.5, 10.5), QPointF(24.5, 10.5), QPointF(24.5, 27.5),
                                 QPointF(2.5, 27.5)}),
                    frontGradient, edge});
  shapes.push_back({polygonPath({QPointF(2.5, 10.5), QPointF(6.5, 5.5), QPointF(28.5, 5.5),
                                 QPointF(24.5, 10.5)}),
                    QColor(0xE4, 0xE4, 0xE4), edge});
  shapes.push_back({polygonPath({QPointF(24.5, 10.5), QPointF(28.5, 5.5), QPointF(28.5, 22.5),
                                 QPointF(24.5, 27.5)}),
                    QColor(0x7A, 0x7A, 0x7A), edge});

  // A green power lamp on the top, near the front.
  shapes.push_back({ellipsePath(QPointF(21.5, 8), 1.2, 0.75), QColor(0x48, 0xE8, 0x48),
                    QPen(QColor(0x0A, 0x40, 0x10), line / 2)});

  // Eight sockets on whole pixels, A to D above E to H.
  for (int i = 0; i < 8; ++i) {
    const QRectF socket(4 + (i % 4) * 5, 13 + (i / 4) * 7, 4, 4);
    shapes.push_back({rectPath(socket), QColor(0x20, 0x20, 0x20)});
    shapes.push_back({rectPath(QRectF(socket.left(), socket.bottom() - 0.5, socket.width(), 0.5)),
                      QColor(0x56, 0x56, 0x56)});
    shapes.push_back({ellipsePath(socket.center(), 0.75, 0.75), QColor(0xC8, 0x98, 0x40)});
    if (large)
      shapes.push_back(
          {letterPath("ABCDEFGH"[i],
                      QRectF(socket.center().x() - 0.55, socket.bottom() + 0.7, 1.1, 1.5)),
           Qt::NoBrush,
           QPen(QColor(0x30, 0x30, 0x30), 0.28, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)});
  }
  return shapes;
}

// The letters stand out from 128 pixels on.
bool iconIsLarge(int pixels) {
  return pixels >= 128;
}

QImage renderIcon(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(pixels / 32.0, pixels / 32.0);
  for (const Shape& shape : iconShapes(iconIsLarge(pixels))) {
    p.setPen(shape.stroke);
    p.setBrush(shape.fill);
    p.drawPath(shape.path);
  }
  p.end();
  return image;
}

QString svgNumber(qreal v) {
  return QString::number(v, 'g', 6);
}

// A colour and, when it is not opaque, its opacity, as the attributes `what`
// and `what-opacity`.
QString svgPaint(const QString& what, const QString& paint, const QColor& colour) {
  QString text = QStringLiteral(" %1=\"%2\"").arg(what, paint);
  if (colour.alpha() != 255)
    text += QStringLiteral(" %1-opacity=\"%2\"").arg(what, svgNumber(colour.alphaF()));
  return text;
}

QString svgPathData(const QPainterPath& path) {
  QString d;
  QPointF start;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF at(e.x, e.y);
    // A subpath that ends where it began is closed, as the painter joins it.
    const bool closes = at == start && (i + 1 == path.elementCount() ||
                                        path.elementAt(i + 1).type == QPainterPath::MoveToElement);
    const QString point = svgNumber(e.x) + ' ' + svgNumber(e.y);
    switch (e.type) {
    case QPainterPath::MoveToElement:
      d += (d.isEmpty() ? "M" : " M") + point;
      start = at;
      continue;
    case QPainterPath::LineToElement:
      d += closes ? QString() : " L" + point;
      break;
    case QPainterPath::CurveToElement:
      d += " C" + point;
      break;
    case QPainterPath::CurveToDataElement:
      d += ' ' + point;
      break;
    }
    if (closes)
      d += " Z";
  }
  return d;
}

QString svgIcon() {
  QString defs, body;
  int gradients = 0;
  for (const Shape& shape : iconShapes(true)) {
    QString attributes;
    switch (shape.fill.style()) {
    case Qt::NoBrush:
      attributes += " fill=\"none\"";
      break;
    case Qt::LinearGradientPattern: {
      const auto* g = static_cast<const QLinearGradient*>(shape.fill.gradient());
      const QString id = QStringLiteral("g%1").arg(++gradients);
      defs += QStringLiteral("    <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                             "x1=\"%2\" y1=\"%3\" x2=\"%4\" y2=\"%5\">\n")
                  .arg(id, svgNumber(g->start().x()), svgNumber(g->start().y()),
                       svgNumber(g->finalStop().x()), svgNumber(g->finalStop().y()));
      for (const QGradientStop& stop : g->stops())
        defs += QStringLiteral("      <stop offset=\"%1\"").arg(svgNumber(stop.first)) +
                svgPaint("stop-color", stop.second.name(), stop.second)
                    .replace("stop-color-opacity", "stop-opacity") +
                "/>\n";
      defs += "    </linearGradient>\n";
      attributes += QStringLiteral(" fill=\"url(#%1)\"").arg(id);
      break;
    }
    default:
      attributes += svgPaint("fill", shape.fill.color().name(), shape.fill.color());
      break;
    }
    if (shape.path.fillRule() == Qt::OddEvenFill && shape.fill.style() != Qt::NoBrush)
      attributes += " fill-rule=\"evenodd\"";
    if (shape.stroke.style() == Qt::NoPen) {
      attributes += " stroke=\"none\"";
    } else {
      const QPen& pen = shape.stroke;
      attributes += svgPaint("stroke", pen.color().name(), pen.color());
      attributes += QStringLiteral(" stroke-width=\"%1\"").arg(svgNumber(pen.widthF()));
      attributes += QStringLiteral(" stroke-linecap=\"%1\"")
                        .arg(pen.capStyle() == Qt::FlatCap    ? "butt"
                             : pen.capStyle() == Qt::RoundCap ? "round"
                                                              : "square");
      attributes += QStringLiteral(" stroke-linejoin=\"%1\"")
                        .arg(pen.joinStyle() == Qt::MiterJoin   ? "miter"
                             : pen.joinStyle() == Qt::RoundJoin ? "round"
                                                                : "bevel");
    }
    body += QStringLiteral("  <path d=\"%1\"%2/>\n").arg(svgPathData(shape.path), attributes);
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
         "viewBox=\"0 0 32 32\">\n"
         "  <title>Tessaloom</title>\n"
         "  <defs>\n" +
         defs + "  </defs>\n" + body + "</svg>\n";
}

// --- Output -----------------------------------------------------------------

// The pixel ratios every picture is written at.
const std::vector<qreal> kScales = {1, 1.5, 2};

struct Picture {
  QString name; // file name without suffix and extension
  QSize size;   // at 1x
  QColor background;
  // Draws in the picture's 1x coordinates; the painter is scaled.
  std::function<void(QPainter&)> draw;
};

std::vector<Picture> pictures() {
  std::vector<Picture> list;
  list.push_back({"rocker_on", {32, 48}, Silver, [](QPainter& p) { drawRocker(p, true); }});
  list.push_back({"rocker_off", {32, 48}, Silver, [](QPainter& p) { drawRocker(p, false); }});
  list.push_back({"motor_right", {72, 72}, Silver, [](QPainter& p) { drawMotor(p, true); }});
  list.push_back({"motor_left", {72, 72}, Silver, [](QPainter& p) { drawMotor(p, false); }});
  list.push_back({"thumb", {27, 27}, Silver, [](QPainter& p) { drawThumb(p, false); }});
  list.push_back({"thumb_pressed", {27, 27}, Silver, [](QPainter& p) { drawThumb(p, true); }});
  for (char c = 'A'; c <= 'H'; ++c)
    list.push_back(
        {QStringLiteral("badge_") + QChar(c).toLower(), {32, 32}, Silver, [c](QPainter& p) {
           drawBadge(p, c);
         }});
  list.push_back({"logo_mark", {16, 16}, HeaderGrey, [](QPainter& p) { drawLogoMark(p); }});
  list.push_back({"logo_text", {62, 16}, HeaderGrey, [](QPainter& p) { drawLogoText(p); }});
  return list;
}

QString fileName(const Picture& picture, qreal scale) {
  if (scale == 1)
    return picture.name + ".jpg";
  return picture.name + QStringLiteral("@%1x.jpg").arg(scale);
}

// The picture's pixels at `scale`: its 1x size times the scale, rounded (a
// 27-pixel thumb is 41 pixels at 1.5), the drawing stretched to fill them.
QSize pixelSize(const Picture& picture, qreal scale) {
  return (QSizeF(picture.size) * scale).toSize();
}

QImage render(const Picture& picture, qreal scale) {
  const QSize pixels = pixelSize(picture, scale);
  QImage image(pixels, QImage::Format_RGB32);
  image.fill(picture.background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(qreal(pixels.width()) / picture.size.width(),
          qreal(pixels.height()) / picture.size.height());
  picture.draw(p);
  p.end();
  return image;
}

// Writes `image` as `format` ("jpeg" or "png") and reads it back.
bool writeChecked(const QImage& image, const QString& path, const QByteArray& format = "jpeg") {
  QImageWriter writer(path, format);
  if (format == "jpeg")
    writer.setQuality(92);
  if (!writer.write(image)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
  }
  // Judge by the content, not the name, so a file of another format fails.
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  const QByteArray read = reader.format();
  const QImage back = reader.read();
  if (read != format || back.isNull() || back.size() != image.size() ||
      back.hasAlphaChannel() != image.hasAlphaChannel()) {
    std::fprintf(stderr, "%s: does not decode as a %dx%d %s%s (%s)\n", qPrintable(path),
                 image.width(), image.height(), format.constData(),
                 image.hasAlphaChannel() ? " with alpha" : "", qPrintable(reader.errorString()));
    return false;
  }
  return true;
}

bool writeText(const QString& text, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(text.toUtf8()) != text.toUtf8().size() || !file.flush()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
    return false;
  }
  return true;
}

// Every file decoded again, enlarged without smoothing so that each pixel
// shows: each to four times its 1x size (1x pictures four times, 2x pictures
// twice), so that all appear the same size side by side.
QImage contactSheet(const QStringList& paths, const QList<qreal>& scales) {
  const int margin = 16, label = 18, maxWidth = 1500;
  QList<QImage> cells;
  for (int i = 0; i < paths.size(); ++i) {
    QImage image(paths[i]);
    image.setDevicePixelRatio(1); // Qt reads "@2x" in the name as a ratio of 2
    const qreal factor = scales[i] >= 4 ? 1 : 4 / scales[i];
    cells.append(image.scaled((QSizeF(image.size()) * factor).toSize(), Qt::IgnoreAspectRatio,
                              Qt::FastTransformation));
  }
  // Lay out in rows.
  QList<QPoint> at;
  int x = margin, y = margin, rowHeight = 0, width = 0;
  for (const QImage& cell : cells) {
    if (x + cell.width() + margin > maxWidth && x > margin) {
      x = margin;
      y += rowHeight + label + margin;
      rowHeight = 0;
    }
    at.append(QPoint(x, y));
    x += cell.width() + margin;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, cell.height());
  }
  QImage sheet(width, y + rowHeight + label + margin, QImage::Format_RGB32);
  sheet.fill(QColor(0x80, 0x80, 0x80));
  QPainter p(&sheet);
  QFont font;
  font.setPixelSize(11);
  p.setFont(font);
  p.setPen(Qt::white);
  for (int i = 0; i < cells.size(); ++i) {
    p.drawImage(at[i], cells[i]);
    p.drawText(
        QRect(at[i].x(), at[i].y() + cells[i].height() + 2, cells[i].width() + margin, label),
        Qt::AlignLeft | Qt::AlignTop, QFileInfo(paths[i]).fileName());
  }
  return sheet;
}

} // namespace

int main(int argc, char** argv) {
  // Fonts are needed only for the sheet's labels, but they need an
  // application; no window is ever shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QString outDir, sheetPath;
  const QStringList args = app.arguments().mid(1);
  bool usage = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--sheet" && i + 1 < args.size())
      sheetPath = args[++i];
    else if (outDir.isEmpty() && !args[i].startsWith("--"))
      outDir = args[i];
    else
      usage = true;
  }
  if (usage || outDir.isEmpty()) {
    std::fprintf(stderr, "usage: tessaloom-pictures <outdir> [--sheet file.png]\n");
    return 2;
  }
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "%s: cannot create the directory\n", qPrintable(outDir));
    return 1;
  }

  QStringList written;
  QList<qreal> writtenScales;
  for (const Picture& picture : pictures()) {
    for (qreal scale : kScales) {
      const QString path = QDir(outDir).filePath(fileName(picture, scale));
      if (!writeChecked(render(picture, scale), path))
        return 1;
      written.append(path);
      writtenScales.append(scale);
    }
  }
  // The program's icon: the sizes a desktop's icon theme asks for, and the
  // same drawing as SVG for any other size.
  for (const int pixels : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString path = QDir(outDir).filePath(QStringLiteral("icon_%1.png").arg(pixels));
    if (!writeChecked(renderIcon(pixels), path, "png"))
      return 1;
    written.append(path);
    writtenScales.append(4);
  }
  if (!writeText(svgIcon(), QDir(outDir).filePath("icon.svg")))
    return 1;
  std::printf("%lld pictures written to %s\n", static_cast<long long>(written.size()),
              qPrintable(outDir));

  if (!sheetPath.isEmpty()) {
    if (!contactSheet(written, writtenScales).save(sheetPath, "png")) {
      std::fprintf(stderr, "%s: cannot write the sheet\n", qPrintable(sheetPath));
      return 1;
    }
    std::printf("contact sheet written to %s\n", qPrintable(sheetPath));
  }
  return 0;
}

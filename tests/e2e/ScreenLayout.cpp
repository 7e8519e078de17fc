// tessaloom_screen_layout: screenshots of one window, and where its pictures
// stand in one screenshot against another.
//
//   tessaloom_screen_layout place WINDOW-ID
//     "LEFT TOP WIDTH HEIGHT" of the window's inside on the screen, also
//     inside a window manager's frame (where xdotool adds the frame's offset)
//   tessaloom_screen_layout shot WINDOW-ID OUT.png
//     the window's inside as it shows on the screen (its X server's root
//     window, so that whatever covers it shows too)
//   tessaloom_screen_layout compare MAIN.ui REFERENCE.png OTHER.png [--shift DX,DY]
//     for each picture control of the layout (switches, sliders, pictures,
//     shapes: what draws the same on any system, unlike text), the offset in
//     OTHER at which its pixels best match REFERENCE's at the layout's
//     position; one line per control. --shift moves OTHER first, to show
//     that a moved control is found.
//
// Exit status: 0 every control within 2 pixels and alike, 1 not, 2 bad
// arguments, no display or unreadable files.

#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QXmlStreamReader>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int Search = 4;    // offsets tried each way, in pixels
constexpr int Allowed = 2;   // offsets that still pass, in pixels
constexpr double Alike = 14; // mean difference per colour channel (of 255) that passes

// The display, and the window's inside on its root window; null, having said
// why, if there is no display or no such window.
Display* Find(const char* id, QRect& place) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "tessaloom_screen_layout: no display\n");
    return nullptr;
  }
  const Window window = std::strtoul(id, nullptr, 0);
  XWindowAttributes attributes;
  int left = 0, top = 0;
  Window child;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top,
                             &child)) {
    std::fprintf(stderr, "tessaloom_screen_layout: no window %s\n", id);
    XCloseDisplay(display);
    return nullptr;
  }
  place = QRect(left, top, attributes.width, attributes.height);
  return display;
}

int PrintPlace(const char* id) {
  QRect place;
  Display* display = Find(id, place);
  if (!display)
    return 2;
  std::printf("%d %d %d %d\n", place.left(), place.top(), place.width(), place.height());
  XCloseDisplay(display);
  return 0;
}

int Shot(const char* id, const char* out) {
  QRect place;
  Display* display = Find(id, place);
  if (!display)
    return 2;
  const Window root = DefaultRootWindow(display);
  XImage* shot = XGetImage(display, root, place.left(), place.top(), place.width(), place.height(),
                           AllPlanes, ZPixmap);
  if (!shot) {
    std::fprintf(stderr, "tessaloom_screen_layout: could not read the screen\n");
    return 2;
  }
  QImage image(place.size(), QImage::Format_RGB32);
  for (int y = 0; y < place.height(); ++y)
    for (int x = 0; x < place.width(); ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      image.setPixel(x, y,
                     qRgb((pixel & shot->red_mask) >> 16, (pixel & shot->green_mask) >> 8,
                          pixel & shot->blue_mask));
    }
  XDestroyImage(shot);
  XCloseDisplay(display);
  if (!image.save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "tessaloom_screen_layout: could not write %s\n", out);
    return 2;
  }
  return 0;
}

struct TControl {
  QString Name;
  QRect Place; // in the window's inside
};

// The picture controls of a Designer file, at their places in the window.
std::vector<TControl> PictureControls(const QString& path) {
  QFile file(path);
  std::vector<TControl> controls;
  if (!file.open(QIODevice::ReadOnly))
    return controls;
  QXmlStreamReader xml(&file);
  struct TLevel {
    QString Class, Name;
    QPoint Origin; // of the parent's inside
    QRect Place;
  };
  std::vector<TLevel> stack;
  QString property;
  QRect rect;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto tag = xml.name();
      if (tag == QLatin1String("widget")) {
        const QPoint origin =
            stack.empty() ? QPoint() : stack.back().Origin + stack.back().Place.topLeft();
        stack.push_back({xml.attributes().value("class").toString(),
                         xml.attributes().value("name").toString(), origin, QRect()});
      } else if (tag == QLatin1String("property")) {
        property = xml.attributes().value("name").toString();
      } else if (property == QLatin1String("geometry") && !stack.empty()) {
        if (tag == QLatin1String("x"))
          rect.moveLeft(xml.readElementText().toInt());
        else if (tag == QLatin1String("y"))
          rect.moveTop(xml.readElementText().toInt());
        else if (tag == QLatin1String("width"))
          rect.setWidth(xml.readElementText().toInt());
        else if (tag == QLatin1String("height"))
          rect.setHeight(xml.readElementText().toInt());
      }
    } else if (xml.isEndElement()) {
      const auto tag = xml.name();
      if (tag == QLatin1String("property")) {
        if (property == QLatin1String("geometry") && !stack.empty())
          stack.back().Place = rect;
        property.clear();
        rect = QRect();
      } else if (tag == QLatin1String("widget")) {
        const TLevel level = stack.back();
        stack.pop_back();
        // The top level's own place is on the screen, not in the window.
        if (stack.empty())
          continue;
        static const QStringList pictures{"TPicture", "TPictureSwitch", "TPictureSlider", "QFrame"};
        if (pictures.contains(level.Class) && level.Place.isValid())
          controls.push_back({level.Name, level.Place.translated(level.Origin)});
      }
    }
  }
  return controls;
}

// The mean difference per colour channel between REFERENCE in `place` and
// OTHER in `place` moved by `offset`; the largest double where OTHER does
// not cover it.
double Difference(const QImage& reference, const QImage& other, const QRect& place, QPoint offset) {
  if (!other.rect().contains(place.translated(offset)) || !reference.rect().contains(place))
    return std::numeric_limits<double>::max();
  double sum = 0;
  for (int y = place.top(); y <= place.bottom(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(other.constScanLine(y + offset.y()));
    for (int x = place.left(); x <= place.right(); ++x) {
      const QRgb p = a[x], q = b[x + offset.x()];
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * place.width() * place.height());
}

int Compare(int argc, char** argv) {
  const std::vector<TControl> controls = PictureControls(QString::fromLocal8Bit(argv[2]));
  if (controls.empty()) {
    std::fprintf(stderr, "tessaloom_screen_layout: no picture controls in %s\n", argv[2]);
    return 2;
  }
  const QImage reference =
      QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
  QImage other = QImage(QString::fromLocal8Bit(argv[4])).convertToFormat(QImage::Format_RGB32);
  if (reference.isNull() || other.isNull()) {
    std::fprintf(stderr, "tessaloom_screen_layout: cannot read %s or %s\n", argv[3], argv[4]);
    return 2;
  }
  if (argc == 7 && QString(argv[5]) == "--shift") {
    const QStringList shift = QString(argv[6]).split(',');
    QImage moved(other.size(), QImage::Format_RGB32);
    moved.fill(Qt::black);
    for (int y = 0; y < other.height(); ++y)
      for (int x = 0; x < other.width(); ++x) {
        const int tx = x + shift.value(0).toInt(), ty = y + shift.value(1).toInt();
        if (moved.rect().contains(tx, ty))
          moved.setPixel(tx, ty, other.pixel(x, y));
      }
    other = moved;
  }
  bool passed = true;
  for (const TControl& control : controls) {
    QPoint best;
    double least = std::numeric_limits<double>::max();
    // Nearest first, so that a tie (a plain area) counts as in place.
    for (int distance = 0; distance <= Search; ++distance)
      for (int dy = -distance; dy <= distance; ++dy)
        for (int dx = -distance; dx <= distance; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != distance)
            continue;
          const double difference = Difference(reference, other, control.Place, {dx, dy});
          if (difference + 0.01 < least) {
            least = difference;
            best = {dx, dy};
          }
        }
    const bool ok =
        std::abs(best.x()) <= Allowed && std::abs(best.y()) <= Allowed && least <= Alike;
    passed = passed && ok;
    std::printf("%-4s %-12s at %4d,%-4d %3dx%-3d  offset %+d,%+d  difference %5.1f\n",
                ok ? "ok" : "FAIL", qPrintable(control.Name), control.Place.x(), control.Place.y(),
                control.Place.width(), control.Place.height(), best.x(), best.y(), least);
  }
  return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && QString(argv[1]) == "place")
    return PrintPlace(argv[2]);
  if (argc == 4 && QString(argv[1]) == "shot")
    return Shot(argv[2], argv[3]);
  if ((argc == 5 || argc == 7) && QString(argv[1]) == "compare")
    return Compare(argc, argv);
  std::fprintf(stderr, "usage: tessaloom_screen_layout place WINDOW-ID\n"
                       "       tessaloom_screen_layout shot WINDOW-ID OUT.png\n"
                       "       tessaloom_screen_layout compare MAIN.ui REFERENCE.png OTHER.png "
                       "[--shift DX,DY]\n");
  return 2;
}

// Leaks on purpose, so that the sanitizer build shows that LeakSanitizer runs
// and that its suppressions do not hide a leak of ours: once straight from
// main, once from a handler that Qt's event loop calls.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
// Written and then dropped, so that the block is unreachable at exit.
void* volatile Kept = nullptr;

void Leak(std::size_t size) {
  Kept = new char[size];
  std::memset(Kept, 0x5A, size);
  Kept = nullptr;
}
} // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--from-event-loop") == 0) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [&app] {
      Leak(4321);
      app.quit();
    });
    return app.exec();
  }
  Leak(1234);
  std::puts("leaked 1234 bytes");
  return 0;
}

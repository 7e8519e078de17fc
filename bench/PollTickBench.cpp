// Throughput of the receive path: a connected link polling a port that always
// has good frames waiting, each differing from the one before.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "LD70909.h"
#include "ManualReceiveWatch.h"
#include "ManualTimer.h"
#include "SensorFrame.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers the greeting, then hands out an endless loop of frames; the script
// queue of FakeSerialPort would measure itself rather than the link.
class LoopingPort : public FakeSerialPort {
public:
  explicit LoopingPort(std::string stream) : FStream(std::move(stream)) {}

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    // What Feed queued, the greeting's answer, goes out first; the loop starts once that is used
    // up.
    if (Pending() > 0) {
      return FakeSerialPort::Read(buffer, count, got);
    }
    got = 0;
    // Fills the whole request, in several copies where it runs past the stream's end, so a read
    // never comes up short. The stream must not be empty, because its size is the divisor that
    // wraps FAt.
    while (got < count) {
      const std::size_t n = std::min(count - got, FStream.size() - FAt);
      std::memcpy(buffer + got, FStream.data() + FAt, n);
      got += n;
      FAt = (FAt + n) % FStream.size();
    }
    return true;
  }

private:
  std::string FStream;
  std::size_t FAt = 0;
};

// No two of 64 frames are alike: the first bytes of the pairs repeat after 32 frames, when f * 8
// has grown by 256, but f % 3 then differs (0 for frame 0, 2 for frame 32).
std::string FrameStream(int frames) {
  std::string stream;
  for (int f = 0; f < frames; ++f) {
    std::array<SensorPair, 8> inputs{};
    for (int i = 0; i < 8; ++i) {
      inputs[i] = {static_cast<std::uint8_t>(f * 8 + i), static_cast<std::uint8_t>(0x45 + f % 3)};
    }
    stream += MakeFrame(f % 50 == 0 ? 0x10 : 0x00, inputs);
  }
  return stream;
}

void PollGoodFrames(benchmark::State& state, bool withEvents) {
  FakeClock clock(1000);
  LoopingPort port(FrameStream(64));
  ManualTimerFactory timers;
  ManualReceiveWatchFactory watches;
  TLDInterface link(port, clock, timers, watches);
  std::size_t frames = 0;
  std::size_t traced = 0;
  if (withEvents) {
    link.OnData = [&frames] { ++frames; };
    link.OnMessage = [&traced](const std::string& text) { traced += text.size(); };
    link.OnError = [](std::uint8_t) {};
  }
  // Queued before Connect, which would otherwise read sensor frames in place of the greeting's
  // answer.
  port.Feed("$$$");
  link.Connect();
  if (!link.Connected()) {
    state.SkipWithError("link did not connect");
    return;
  }
  for (auto _ : state) {
    link.PollTick();
    // Keeps the compiler from dropping the values as unused.
    benchmark::DoNotOptimize(link.SensorValue().data());
  }
  // Both rates count one 19-byte frame for each PollTick.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 19);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  benchmark::DoNotOptimize(frames + traced);
}

void BM_PollTickGoodFrames(benchmark::State& state) {
  PollGoodFrames(state, false);
}
void BM_PollTickGoodFramesWithEvents(benchmark::State& state) {
  PollGoodFrames(state, true);
}

BENCHMARK(BM_PollTickGoodFrames);
BENCHMARK(BM_PollTickGoodFramesWithEvents);

} // namespace

BENCHMARK_MAIN();

#include "CommandDecoder.h"

static_assert(BoxGreeting.size() == 34 && BoxGreeting.back() == '$');

void TCommandDecoder::SetCommandsEnabled(bool enabled) {
  if (enabled != FCommands)
    Reset();
  FCommands = enabled;
}

void TCommandDecoder::Reset() {
  FGreetingMatched = 0;
  FOpcode = -1;
}

void TCommandDecoder::Feed(const std::uint8_t* bytes, std::size_t count,
                           std::vector<TBoxCommand>& out) {
  for (std::size_t i = 0; i < count; ++i)
    Take(bytes[i], out);
}

void TCommandDecoder::Feed(std::string_view bytes, std::vector<TBoxCommand>& out) {
  Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
}

void TCommandDecoder::Take(std::uint8_t byte, std::vector<TBoxCommand>& out) {
  using K = TBoxCommandKind;

  // Any byte completes a pending two-byte command, even one that looks like
  // the start of a greeting: the mask may take every value.
  if (FOpcode >= 0) {
    const auto opcode = static_cast<std::uint8_t>(FOpcode);
    FOpcode = -1;
    if (opcode == 0x90)
      out.push_back({K::OutputsOff, byte, 0});
    else if (opcode == 0x91)
      out.push_back({K::OutputsOn, byte, 0});
    else if (opcode == 0x93)
      out.push_back({K::SetDirections, byte, 1});
    else if (opcode == 0x94)
      out.push_back({K::SetDirections, byte, 0});
    else
      out.push_back({K::SetPower, byte, static_cast<std::uint8_t>(opcode - 0xB0 + 1)});
    return;
  }

  if (FGreetingMatched > 0) {
    if (byte == static_cast<std::uint8_t>(BoxGreeting[FGreetingMatched])) {
      if (++FGreetingMatched == BoxGreeting.size()) {
        FGreetingMatched = 0;
        out.push_back({K::Greeting, 0, 0});
      }
      return;
    }
    // A broken-off greeting is dropped, not read as commands (its text holds
    // direction bytes such as "D"). The greeting repeats no prefix of itself,
    // so the breaking byte can only start something new.
    for (std::size_t i = 0; i < FGreetingMatched; ++i)
      out.push_back({K::Skipped, 0, static_cast<std::uint8_t>(BoxGreeting[i])});
    FGreetingMatched = 0;
  }

  if (byte == static_cast<std::uint8_t>(BoxGreeting[0])) {
    FGreetingMatched = 1;
    return;
  }
  if (!FCommands) {
    out.push_back({K::Skipped, 0, byte});
    return;
  }
  if (byte == 0x02)
    out.push_back({K::KeepAlive, 0, 0});
  else if (byte == 0x90 || byte == 0x91 || byte == 0x93 || byte == 0x94 ||
           (byte >= 0xB0 && byte <= 0xB7))
    FOpcode = byte;
  else if (byte >= 0x40 && byte <= 0x47)
    out.push_back({K::SetDirection, static_cast<std::uint8_t>(1u << (byte - 0x40)), 1});
  else if (byte >= 0x48 && byte <= 0x4F)
    out.push_back({K::SetDirection, static_cast<std::uint8_t>(1u << (byte - 0x48)), 0});
  else
    out.push_back({K::Skipped, 0, byte});
}

#pragma once

#include "BoxModel.h"

#include <array>
#include <cstdint>
#include <string>

// The 19-byte sensor frame: status, 0x00, eight input pairs, checksum.
using TFrame = std::array<std::uint8_t, 19>;

// The input whose pair stands at offset 2 + 2k of the frame.
inline constexpr std::array<int, 8> FrameInputOrder = {3, 7, 2, 6, 1, 5, 0, 4};

// The value byte and low byte of one input: V holds bits 9-2 of the value;
// L holds bits 1-0 of the value in bits 7-6, the position modulo 8 in bits
// 5-3, the direction in bit 2 and the steps in bits 1-0. The host ignores
// bits 5-3; the box puts the position there so that a frame that carries
// steps never equals the frame before it: a host drops a repeated frame
// unseen and would lose its steps.
std::array<std::uint8_t, 2> EncodeInput(const TInputSample& sample);

// The byte that makes all 19 bytes of the frame sum to 0xFF modulo 256.
std::uint8_t FrameChecksum(const TFrame& frame);

// A frame of the samples; the stop bit is bit 4 of the status byte.
TFrame EncodeFrame(bool stopBit, const TInputSamples& samples);

std::string FrameBytes(const TFrame& frame);

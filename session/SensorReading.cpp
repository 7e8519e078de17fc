/*
 * Copies the link's inputs into one value that later frames leave unchanged.
 */
#include "SensorReading.h"

TSensorReading ReadingOf(const TLDInterface& link) {
  TSensorReading r;
  r.Value = link.SensorValue();
  r.Flag = link.SensorFlag();
  r.Phase = link.RotationPhase();
  r.Count = link.RotationCount();
  r.StopBit = link.StopBit();
  return r;
}

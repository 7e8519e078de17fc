#pragma once

// A seam object that stands on a file descriptor, for the event loops that
// watch it. The descriptor may change whenever the object is reopened.
class TDescriptorSource {
public:
  virtual ~TDescriptorSource() = default;
  // The descriptor to poll, or -1 while there is none.
  virtual int Descriptor() const = 0;
};

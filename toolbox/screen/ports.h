// Port and region housekeeping shared inside the toolbox.
#pragma once

#include "toolbox/quickdraw.h"

namespace toolbox {

class Screen;

// Sets every field as OpenPort does, over the screen, allocating no regions.
void reset_port_fields(GrafPort* port, Screen& screen);
// Makes `port` current for the lifetime of the object, then restores.
class PortSaver {
   public:
    explicit PortSaver(GrafPtr port);
    ~PortSaver();
    PortSaver(const PortSaver&) = delete;
    PortSaver& operator=(const PortSaver&) = delete;

   private:
    GrafPtr saved_;
};

}  // namespace toolbox

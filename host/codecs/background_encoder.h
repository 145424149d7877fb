// Encodes the output on a thread of its own while the filter still runs,
// row by row as the rows become final; a small image once they all are.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "image_formats.h"
#include "row_gate.h"

namespace ondule {

class BackgroundEncoder {
   public:
    // Starts encoding image to path; rows above firstPendingRow are final.
    BackgroundEncoder(const Image& image, FileFormat format, const std::string& path,
                      const std::string& shownName, EncodeSettings settings, Notify notify,
                      int firstPendingRow);
    ~BackgroundEncoder();  // abandons and waits, if finish() was not called
    BackgroundEncoder(const BackgroundEncoder&) = delete;
    BackgroundEncoder& operator=(const BackgroundEncoder&) = delete;

    RowGate& rows() { return rows_; }
    // Lets the encoder write the rest and waits for it, rethrowing what
    // stopped it; or, when the filter failed, stops it and waits.
    void finish(bool filterSucceeded);

   private:
    const int height_;
    RowGate rows_;
    std::exception_ptr error_;
    std::function<void()> encode_;
    std::thread thread_;  // not started when the system had none to give
};

}  // namespace ondule

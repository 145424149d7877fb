// A large image is mapped; an overrun past its pixels and their read slack
// faults at the next page instead of landing unseen in the mapping's tail.
#include <gtest/gtest.h>
#include <unistd.h>

#include "image.h"

namespace ondule {
namespace {

TEST(MappedImage, FaultsOnThePageAfterItsPixels) {
    Image image = Image::allocate(1800, 1600, PixelKind::RGB);  // past the size that is mapped
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t slack = 64;  // what the vectorised resampler may read past the last pixel
    const size_t usable = (image.byte_count() + slack + page - 1) / page * page;
    image.data()[image.byte_count() - 1] = 1;
    volatile const uint8_t* last = image.data() + usable - 1;
    EXPECT_EQ(*last, *last);  // the rest of the last page is still the image's
    volatile const uint8_t* past = image.data() + usable;
    EXPECT_DEATH((void)*past, "");
}

}  // namespace
}  // namespace ondule

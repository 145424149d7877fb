// Which parameters dialog a run shows, if any.
#pragma once

namespace ondule {

enum class DialogKind { None, Plain, Preview };

}  // namespace ondule

#pragma once
// Variants of a valid FX3 boot image for the tables of broken images: one changed by a
// function, or one whose last bytes are cut off.

#include "tools/Fx3Image.h"

#include <cstddef>
#include <functional>

namespace qir::test {

inline Bytes Fx3ImageWith(Fx3ImageSpec spec, const std::function<void(Fx3ImageSpec&)>& change) {
    change(spec);
    return BuildFx3Image(spec);
}

inline Bytes Fx3ImageCut(const Fx3ImageSpec& spec, std::size_t dropLast) {
    Bytes image = BuildFx3Image(spec);
    image.resize(image.size() - dropLast);
    return image;
}

} // namespace qir::test

#pragma once

// A face of the window model: the narrow view a lower room's view has of it, declared in
// a header of its own. The model derives from each face; a face's bodies reach the whole
// model through model(), which may only be called where AppModel.h is included (the cast
// needs the complete class). The model's managers never derive from it: each sees the
// window through its own Window (AppModelWindows.cpp).

namespace tamb {

class AppModel;

template<class Piece>
class AppModelPart {
protected:
    AppModel &model() { return static_cast<AppModel &>(static_cast<Piece &>(*this)); }
    const AppModel &model() const { return static_cast<const AppModel &>(static_cast<const Piece &>(*this)); }
};

} // namespace tamb

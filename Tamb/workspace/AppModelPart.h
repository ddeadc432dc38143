#pragma once

// A piece of the window model declared in a header of its own. The model derives from
// each piece; a piece's bodies reach the whole model through model(), which may only be
// called where AppModel.h is included (the cast needs the complete class).

namespace tamb {

class AppModel;

template<class Piece>
class AppModelPart {
protected:
    AppModel &model() { return static_cast<AppModel &>(static_cast<Piece &>(*this)); }
    const AppModel &model() const { return static_cast<const AppModel &>(static_cast<const Piece &>(*this)); }
};

} // namespace tamb

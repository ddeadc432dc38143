#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tamb {

// One foldable place of a message: a card body or a group box.
struct GroupSlot {
    struct CardBody {
        bool autoExpands = false;
        bool prose = false;   // the body is running text
        bool chromed = false; // the body is a framed diff or file
        friend bool operator==(const CardBody &, const CardBody &) = default;
    };
    struct GroupBox {
        friend bool operator==(const GroupBox &, const GroupBox &) = default;
    };
    using Kind = std::variant<CardBody, GroupBox>;

    Kind kind;
    int blockIndex = 0;
    std::string stateID;
    std::vector<std::string> members;
    bool live = false;
    friend bool operator==(const GroupSlot &, const GroupSlot &) = default;
};

} // namespace tamb

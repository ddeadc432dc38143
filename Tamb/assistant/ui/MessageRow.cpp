#include "assistant/ui/MessageRow.h"

namespace tamb {

std::unordered_map<size_t, MessageRow::GroupTitle> &MessageRow::groupTitleMemo()
{
    static std::unordered_map<size_t, GroupTitle> memo;
    return memo;
}

} // namespace tamb

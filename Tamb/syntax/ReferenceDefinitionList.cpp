/*
 * Keeps three things in step: the definitions, the edit made since they were found and the label
 * set derived from them. Installing a list discards the labels, which labels() rebuilds on demand,
 * while an edit is either composed or clears everything.
 */
#include "syntax/ReferenceDefinitionList.h"

#include "syntax/ComposedEdits.h"

namespace tamb::syntax {

std::set<std::string> definedLabels(const std::vector<ReferenceDefinition> &definitions)
{
    // Definitions sharing a normalized label give one entry.
    std::set<std::string> labels;
    for (const ReferenceDefinition &definition : definitions) labels.insert(definition.normalized);
    return labels;
}

void ReferenceDefinitionList::install(std::optional<std::vector<ReferenceDefinition>> definitions)
{
    m_definitions = std::move(definitions);
    m_labels.reset();
}

void ReferenceDefinitionList::noteEdit(int64_t a, int64_t b, int64_t n, bool carriable)
{
    if (m_definitions && (m_edit || carriable)) {
        m_edit = m_edit ? composedEdits(*m_edit, a, b, n) : std::make_tuple(a, b, n);
    } else {
        reset();
    }
}

const std::set<std::string> &ReferenceDefinitionList::labels()
{
    if (!m_labels) m_labels = definedLabels(*m_definitions);
    return *m_labels;
}

void ReferenceDefinitionList::reset()
{
    m_definitions.reset();
    m_edit.reset();
    m_labels.reset();
}

} // namespace tamb::syntax

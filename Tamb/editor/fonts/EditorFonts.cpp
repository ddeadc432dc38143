/*
 * Turns a stored font name into a QFont and keeps the set of monospaced families on offer. A
 * stored name passes through familyName() and then font(), which falls back to the system's fixed
 * font. The set starts from quickScan() in the constructor; rescan() later replaces it with the
 * result of thoroughScan(), computed on a detached thread and handed back through setFamilies() by
 * a queued call. Both scans filter names through isOffered(), so a refused family enters by
 * neither route.
 */
#include "editor/fonts/EditorFonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QGuiApplication>
#include <QPointer>

#include <map>

#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"

namespace tamb {

bool MonospacedFamilies::isOffered(std::string_view family)
{
    // The font database names a family that several foundries install
    // "Family [Foundry]"; the family is what is left out, whoever made it.
    if (family.ends_with(']'))
        if (const size_t open = family.rfind(" ["); open != std::string_view::npos) family = family.substr(0, open);
    // The test runs on the bare name, so "Courier New [X]" is cut to "Courier New" and refused
    // like the plain one.
    return !EditorFontPreference::excludedFamilies().contains(std::string(family)) && family != "SF Mono";
}

const std::set<std::string> &EditorFontPreference::excludedFamilies()
{
    static const std::set<std::string> excluded{"Courier New", "Nimbus Mono PS"};
    return excluded;
}

std::optional<std::string> EditorFontPreference::familyName(std::string_view stored)
{
    if (stored.empty() || stored == systemToken) return std::nullopt;
    // Lookup is exact and case-sensitive: "firaCode" becomes "Fira Code", while "Fira Code" is not
    // a key and passes through unchanged below.
    static const std::map<std::string_view, std::string_view> legacy{
        {"menlo", "Menlo"}, {"sourceCodePro", "Source Code Pro"}, {"firaCode", "Fira Code"}, {"firaMono", "Fira Mono"}};
    if (auto found = legacy.find(stored); found != legacy.end()) return std::string(found->second);
    return std::string(stored);
}

QFont EditorFontPreference::font(double pointSize, QFont::Weight weight) const
{
    // Built first because it is the answer both when no family is chosen and when the chosen one
    // is not installed.
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPointSizeF(pointSize);
    system.setWeight(weight);
    system.setFixedPitch(true);
    if (!family) return system;
    const QString name = QString::fromStdString(*family);
    if (!QFontDatabase::hasFamily(name)) return system;
    QFont chosen(name);
    chosen.setPointSizeF(pointSize);
    // A chosen family gets one of two weights: Medium and DemiBold become Bold, Light becomes
    // Normal. The system font above keeps the exact weight asked for.
    chosen.setWeight(weight >= QFont::Medium ? QFont::Bold : QFont::Normal);
    chosen.setFixedPitch(true);
    return chosen;
}

MonospacedFamilies &MonospacedFamilies::shared()
{
    static MonospacedFamilies families;
    return families;
}

MonospacedFamilies::MonospacedFamilies() : m_families(quickScan()) {}

namespace {

// Whether the font database says a family writes Latin: a colour emoji or a
// sign-writing font gives every glyph one advance, and so counts as
// fixed-pitch, but has none of the letters and digits code is written in.
bool writesLatin(const QString &family) { return QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin); }

// Whether a font of the family draws the characters of code, each in a
// cell of one width.
bool drawsTextInColumns(const QFont &font)
{
    // The raw font answers for this font alone. Metrics by themselves could report the advance of
    // a substitute font for a character the family lacks.
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return false;
    // Mixes narrow and wide letters, since a proportional font gives "i" and "M" different
    // advances. The comparison with the cell of "0" is exact, without tolerance.
    static const QString sample = QStringLiteral("0Mi_=w");
    const QFontMetricsF metrics(font);
    const double cell = metrics.horizontalAdvance(sample[0]);
    for (const QChar character : sample)
        if (!raw.supportsCharacter(character) || metrics.horizontalAdvance(character) != cell) return false;
    return cell > 0;
}

} // namespace

std::set<std::string> MonospacedFamilies::quickScan()
{
    std::set<std::string> families;
    for (const QString &family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family) || !writesLatin(family)) continue;
        const std::string name = family.toStdString();
        if (isOffered(name)) families.insert(name);
    }
    return families;
}

std::set<std::string> MonospacedFamilies::thoroughScan()
{
    std::set<std::string> families;
    for (const QString &family : QFontDatabase::families()) {
        const std::string name = family.toStdString();
        if (!isOffered(name)) continue;
        QFont font(family, 12);
        const QFontInfo info(font);
        // A family that fontconfig substitutes is not installed as asked.
        if (info.family() != family || !info.fixedPitch() || !writesLatin(family) || !drawsTextInColumns(font)) continue;
        families.insert(name);
    }
    return families;
}

void MonospacedFamilies::setFamilies(std::set<std::string> families)
{
    if (storeIfChanged(m_families, std::move(families))) changed();
}

void MonospacedFamilies::rescan()
{
    if (m_rescanned) return;
    // Set before the scan has finished, so rescanned() means a scan was started, not that its
    // families have arrived. Observers hear of the flag at once, and a second time if the families
    // differ.
    m_rescanned = true;
    changed();
    if (!m_watching) {
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            m_watching = true;
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application, [this] {
                // The flag must be cleared first, or the guard at the top of rescan() would return
                // at once. m_watching keeps this connection from being made again on that second
                // pass.
                m_rescanned = false;
                rescan();
            });
        }
    }
    QPointer<QCoreApplication> application = QCoreApplication::instance();
    detachLargeStackThread([this, application] {
        auto families = thoroughScan();
        if (!application) return;
        // Queued to the application object, so m_families is written on that object's thread and
        // not on the scanning one.
        QMetaObject::invokeMethod(
            application, [this, families = std::move(families)]() mutable { setFamilies(std::move(families)); },
            Qt::QueuedConnection);
    });
}

void fillFontDatabaseAhead(DispatchQueue &queue, std::function<void()> done)
{
    // The list is discarded; asking for it is what makes Qt fill its database. `done` may be
    // empty, and otherwise runs on the queue after the fill.
    queue.async([done = std::move(done)] {
        (void)QFontDatabase::families();
        if (done) done();
    });
}

} // namespace tamb

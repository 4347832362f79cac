/*
 * Keeps one process-wide, mutex-guarded list of palette entries, each tying a component class to a
 * page name and to the registration group current when it was added. RegisterComponents checks the
 * whole batch before changing anything, then registers each class with the class registry and
 * appends the entries. Page and class queries scan the list in order and match page names without
 * regard to case. UnregisterPaletteGroup drops a group's entries but leaves the class registry as
 * it is.
 */
#include "designer/zqDesignPalette.h"

#include "designer/zqDesignRegistry_p.h"

#include <algorithm>
#include <mutex>
#include <vector>

using zq::designer::TRegistrationGroup;

namespace {

struct TPaletteEntry
{
    QString Page; // as spelt when the page was created
    TComponentClass ComponentClass;
    TRegistrationGroup Group;
};

struct TPalette
{
    std::mutex Lock;
    std::vector<TPaletteEntry> Entries; // in registration order
};

TPalette& Palette()
{
    static TPalette palette;
    return palette;
}

bool SamePage(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void RegisterComponents(const QString& page, const QList<TComponentClass>& classes)
{
    TPalette& palette = Palette();
    std::lock_guard guard(palette.Lock);
    for (qsizetype i = 0; i < classes.size(); ++i) {
        const TComponentClass& added = classes[i];
        auto same = [&added](const TComponentClass& c) { return &c.MetaObject() == &added.MetaObject(); };
        // Classes are the same when their meta-objects share an address; a repeat within the
        // batch, as A in {A, B, A}, throws at i = 2, before the palette or the class registry
        // changes.
        const bool twice = std::any_of(classes.begin(), classes.begin() + i, same);
        if (twice || std::any_of(palette.Entries.begin(), palette.Entries.end(),
                                 [&same](const TPaletteEntry& e) { return same(e.ComponentClass); }))
            throw zq::EComponentError(QStringLiteral("Class %1 is already on the palette").arg(added.Name()));
    }
    // A page that exists keeps its first spelling: adding to "tools" when "Tools" exists stores
    // "Tools", so PalettePages lists it once.
    QString pageName = page;
    for (const TPaletteEntry& entry : palette.Entries)
        if (SamePage(entry.Page, page)) {
            pageName = entry.Page;
            break;
        }
    for (const TComponentClass& added : classes)
        RegisterComponentClass(added);
    for (const TComponentClass& added : classes)
        palette.Entries.push_back({pageName, added, zq::designer::CurrentRegistrationGroup()});
}

QStringList PalettePages()
{
    TPalette& palette = Palette();
    std::lock_guard guard(palette.Lock);
    QStringList pages;
    for (const TPaletteEntry& entry : palette.Entries)
        if (!pages.contains(entry.Page))
            pages.append(entry.Page);
    return pages;
}

QList<TComponentClass> PaletteComponents(QStringView page)
{
    TPalette& palette = Palette();
    std::lock_guard guard(palette.Lock);
    QList<TComponentClass> classes;
    for (const TPaletteEntry& entry : palette.Entries)
        if (SamePage(entry.Page, page))
            classes.append(entry.ComponentClass);
    return classes;
}

// TButton with Small gives ":/palette/TBUTTON16"; with Large it gives ":/palette/TBUTTON".
QString PaletteImageResource(QStringView className, TPaletteImageSize size)
{
    return QStringLiteral(":/palette/") + className.toString().toUpper()
           + (size == TPaletteImageSize::Small ? QStringLiteral("16") : QString());
}

void zq::designer::UnregisterPaletteGroup(TRegistrationGroup group)
{
    TPalette& palette = Palette();
    std::lock_guard guard(palette.Lock);
    std::erase_if(palette.Entries, [group](const TPaletteEntry& e) { return e.Group == group; });
}

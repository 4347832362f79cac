#pragma once
// The component palette: pages of component classes that a design-time package offers, each page
// in the order its classes were registered. Registering a class on the palette also registers it
// with the class registry (zqComponentClasses.h), so forms holding it can be read; that stays
// when the package's palette entries are withdrawn, since the class lives in its own library.
//
// Palette images are Qt resources of the package, named after the upper-cased class name:
// PaletteImageResource() gives the name of the large (24 x 24) and the small (16 x 16) image.
//
// Thread rule: the palette is process-wide and locked.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "components/zqComponentClasses.h"

#pragma GCC visibility push(default)

/// Appends the classes to the page (created on first use; page names compare without regard to
/// case). Raises zq::EComponentError for a class already on the palette, before anything is
/// registered.
void RegisterComponents(const QString& page, const QList<TComponentClass>& classes);

template <class... T>
void RegisterComponents(const QString& page)
{
    RegisterComponents(page, {ComponentClassOf<T>()...});
}

/// The pages, in the order they were created.
[[nodiscard]] QStringList PalettePages();
/// The classes of a page, in registration order; none for an unknown page.
[[nodiscard]] QList<TComponentClass> PaletteComponents(QStringView page);

enum class TPaletteImageSize { Large, Small };
/// ":/palette/<CLASS NAME>" for the large image, with the suffix "16" for the small one.
[[nodiscard]] QString PaletteImageResource(QStringView className, TPaletteImageSize size);

#pragma GCC visibility pop

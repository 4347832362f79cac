#pragma once
// Types of the maker's database framework that the converter's units name: the popup menu items
// of a data-aware control and the options of a grid's tool menu.

#include "host/zqHostObject.h"

#include <QObject>

#include <bitset>

enum TDBPopupItemZQ {
    dpiActive,
    dpiPost,
    dpiCancel,
    dpiInsert,
    dpiDelete,
    dpiResolve,
    dpiFirst,
    dpiPrior,
    dpiNext,
    dpiLast,
    dpiRefresh,
    dpiQBEStart,
    dpiQBEShowData,
    dpiQBEShowQBE,
    dpiQBEAddLine,
    dpiQBEClearLine,
    dpiQBEShowSQL,
    dpiQBEShowAndEditSQL,
    dpiQBEClear,
};

/// A set of popup items, indexed by the item.
using TDBPopupItemSetZQ = std::bitset<dpiQBEClear + 1>;

/// The options of a grid's tool menu, all true by default (streaming writes only the ones that are
/// false). The properties carry Qt metadata for the later component streaming.
class TDBGridToolMenuOptionBaseZQ : public TObject
{
    Q_GADGET
    Q_PROPERTY(bool ShowAsSubMenu MEMBER FShowAsSubMenu)
    Q_PROPERTY(bool ShowCustomSort MEMBER FShowCustomSort)
    Q_PROPERTY(bool ShowExportData MEMBER FShowExportData)
    Q_PROPERTY(bool ShowRecordCount MEMBER FShowRecordCount)
    Q_PROPERTY(bool ShowColumnStatistic MEMBER FShowColumnStatistic)
    Q_PROPERTY(bool ShowSetOptimalColumnWidth MEMBER FShowSetOptimalColumnWidth)
    Q_PROPERTY(bool Visible MEMBER FVisible)

public:
    TDBGridToolMenuOptionBaseZQ() = default;

    [[nodiscard]] bool ShowAsSubMenu() const { return FShowAsSubMenu; }
    void SetShowAsSubMenu(bool value) { FShowAsSubMenu = value; }
    [[nodiscard]] bool ShowCustomSort() const { return FShowCustomSort; }
    void SetShowCustomSort(bool value) { FShowCustomSort = value; }
    [[nodiscard]] bool ShowExportData() const { return FShowExportData; }
    void SetShowExportData(bool value) { FShowExportData = value; }
    [[nodiscard]] bool ShowRecordCount() const { return FShowRecordCount; }
    void SetShowRecordCount(bool value) { FShowRecordCount = value; }
    [[nodiscard]] bool ShowColumnStatistic() const { return FShowColumnStatistic; }
    void SetShowColumnStatistic(bool value) { FShowColumnStatistic = value; }
    [[nodiscard]] bool ShowSetOptimalColumnWidth() const { return FShowSetOptimalColumnWidth; }
    void SetShowSetOptimalColumnWidth(bool value) { FShowSetOptimalColumnWidth = value; }
    [[nodiscard]] bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }

private:
    bool FShowAsSubMenu = true;
    bool FShowCustomSort = true;
    bool FShowExportData = true;
    bool FShowRecordCount = true;
    bool FShowColumnStatistic = true;
    bool FShowSetOptimalColumnWidth = true;
    bool FVisible = true;
};

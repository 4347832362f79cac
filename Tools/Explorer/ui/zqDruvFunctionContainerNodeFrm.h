#pragma once
// The page of a function list or function group node: its name and short text, read-only. The
// function page builds on it.

#include "zqDruvBaseNodeFrm.h"

class QGridLayout;
class QLineEdit;
class QVBoxLayout;
class TDruvFunctionContainerNodeZQ;

class TfrmDruvFunctionContainerNodeZQ : public TfrmDruvBaseNodeZQ
{
    Q_OBJECT

public:
    explicit TfrmDruvFunctionContainerNodeZQ(TDruvFunctionContainerNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvFunctionContainerNodeZQ() override;

    [[nodiscard]] TDruvFunctionContainerNodeZQ* ContainerNode() const;

    /// The node's name and its description without leading and trailing blanks, then the base.
    void LoadData() override;

    QWidget* pnlTop;
    QLineEdit* edtName;
    QLineEdit* edtDescription;

protected:
    /// A read-only edit with its label in a new row of the top panel.
    QLineEdit* AddTopEdit(const QString& caption, const QString& name);
    /// The top panel's rows: labels in column 0, edits in column 1; column 2 is free.
    [[nodiscard]] QGridLayout* TopLayout() const { return FTopLayout; }
    [[nodiscard]] int TopRows() const { return FTopRows; }
    /// The page's layout: the top panel, then whatever a descendant adds.
    [[nodiscard]] QVBoxLayout* PageLayout() const { return FPageLayout; }

private:
    QVBoxLayout* FPageLayout;
    QGridLayout* FTopLayout;
    int FTopRows = 0;
};

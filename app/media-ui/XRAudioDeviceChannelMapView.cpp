#include "app/media-ui/XRAudioDeviceChannelMapView.h"

#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

XRAudioDeviceChannelMapView::XRAudioDeviceChannelMapView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_tableView = new QTableWidget(0, 3, this);
    m_tableView->setHorizontalHeaderLabels({tr("Channel"), tr("Left"), tr("Right")});
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setSectionsMovable(false);
    m_tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_tableView->verticalHeader()->hide();
    m_tableView->setColumnWidth(0, 70);
    m_tableView->setColumnWidth(1, 50);
    m_tableView->setColumnWidth(2, 50);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_tableView);
}

void XRAudioDeviceChannelMapView::setNumberOfInputChannels(qint64 count)
{
    m_numberOfInputChannels = count;
    reload();
}

void XRAudioDeviceChannelMapView::setChannelMap(const QVariantList& map)
{
    m_channelMap = map;
    reload();
}

void XRAudioDeviceChannelMapView::chooseRow(int row, int column)
{
    if (column < 1 || column > m_channelMap.size())
        return;
    QVariantList map = m_channelMap;
    map[column - 1] = row;
    setChannelMap(map);
    if (m_action)
        m_action(this);
}

void XRAudioDeviceChannelMapView::reload()
{
    m_tableView->setRowCount(static_cast<int>(m_numberOfInputChannels));
    for (int row = 0; row < m_numberOfInputChannels; ++row) {
        auto* number = new QLabel(QString::number(row + 1));
        number->setAlignment(Qt::AlignCenter);
        m_tableView->setCellWidget(row, 0, number);
        for (int column = 1; column <= 2; ++column) {
            auto* button = new QRadioButton();
            button->setAutoExclusive(false);
            button->setChecked(column - 1 < m_channelMap.size() && m_channelMap[column - 1].toInt() == row);
            connect(button, &QRadioButton::clicked, this, [this, row, column] { chooseRow(row, column); });
            m_tableView->setCellWidget(row, column, button);
        }
    }
    const int width = m_tableView->columnWidth(0) + m_tableView->columnWidth(1) + m_tableView->columnWidth(2);
    int height = m_tableView->horizontalHeader()->height();
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        height += m_tableView->rowHeight(row);
    setFixedSize(width + 4, height + 4);
}

#pragma once

// A table for choosing which two input channels of a microphone are recorded as left and right: a row per input
// channel, a radio button per row in the "Left" and "Right" columns. Reports a change through `changed`.
// Main thread.

#include <QVariant>
#include <QWidget>

#include <functional>

class QTableWidget;

class XRAudioDeviceChannelMapView : public QWidget
{
    Q_OBJECT
public:
    explicit XRAudioDeviceChannelMapView(QWidget* parent = nullptr);

    void setNumberOfInputChannels(qint64 count);
    qint64 numberOfInputChannels() const { return m_numberOfInputChannels; }
    qint64 numberOfOutputChannels() const { return m_channelMap.size(); }
    // 0-based rows chosen for left and right.
    void setChannelMap(const QVariantList& map);
    QVariantList channelMap() const { return m_channelMap; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    void setAction(std::function<void(XRAudioDeviceChannelMapView*)> action) { m_action = std::move(action); }
    QTableWidget* tableView() const { return m_tableView; }
    // Clicking the radio button of `row` in `column` (1 = left, 2 = right).
    void chooseRow(int row, int column);

private:
    void reload();

    QTableWidget* m_tableView = nullptr;
    qint64 m_numberOfInputChannels = 0;
    QVariantList m_channelMap{0, 1};
    QVariant m_representedObject;
    std::function<void(XRAudioDeviceChannelMapView*)> m_action;
};

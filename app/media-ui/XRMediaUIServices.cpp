#include "app/media-ui/XRMediaUIServices.h"

#include "app/media-ui/PLRRemoteInvitationAlert.h"
#include "app/media-ui/XRPlaythroughPanel.h"

#include <QMessageBox>

void XRMediaUIServices::install()
{
    PLRRemoteInvitationAlert::install();
    XRPlaythroughPanel::installAsPlaythroughChooser();
}

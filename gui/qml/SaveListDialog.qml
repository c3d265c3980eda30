import QtQuick
import QtQuick.Dialogs

// Save list…: the platform's save dialog, then why a save failed. The window
// loads it on first use, so that it starts without the dialogs module.
Item {
    id: saveList

    // The DeviceModel whose rows shown are saved.
    required property var rows

    // Tells, once a save has succeeded, what it saved.
    signal saved(int count)

    // Offers a file named after the date and time.
    function open() {
        fileDialog.selectedFile = "finderly-" + Qt.formatDateTime(new Date(), "yyyy-MM-dd-HHmm")
                                  + ".csv"
        fileDialog.open()
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Save list")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: [qsTr("CSV files (*.csv)")]
        onAccepted: {
            const error = saveList.rows.save(selectedFile)
            if (error !== "") {
                failure.text = qsTr("The list could not be saved: %1").arg(error)
                failure.open()
            } else {
                saveList.saved(saveList.rows.count)
            }
        }
    }

    MessageDialog {
        id: failure
        title: qsTr("Save list")
        buttons: MessageDialog.Ok
    }
}

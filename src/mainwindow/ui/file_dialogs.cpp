#include "mainwindow/ui/file_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "formats/picture_formats.h"
#include "platform/save_target.h"

QStringList QtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

namespace {

void SetUp(QFileDialog& dialog, const FileDialogSetup& setup) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setWindowTitle(QString::fromStdString(setup.title));
    const QStringList filters = QtNameFilters(setup.filter);
    dialog.setNameFilters(filters);
    if (setup.filterIndex >= 1 && setup.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[setup.filterIndex - 1]);
    if (!setup.folder.empty()) dialog.setDirectory(QString::fromStdString(setup.folder));
    if (!setup.fileName.empty()) dialog.selectFile(QString::fromStdString(setup.fileName));
}

// A small picture of the file under the cursor, read by our own readers.
class PicturePreview : public QLabel {
public:
    PicturePreview() {
        setFixedSize(160, 160);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }
    void Show(const QString& path) {
        setPixmap(QPixmap());
        try {
            Bitmap b = AssignToBitmap(ReadPictureFile(PictureFormats(), path.toStdString()));
            b.setPixelFormat(pf24bit);
            const QImage image(b.scanLine(0), b.width(), b.height(),
                               static_cast<qsizetype>(b.stride()), QImage::Format_BGR888);
            setPixmap(QPixmap::fromImage(
                image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } catch (const std::exception&) {
            // Not a picture we read: no preview.
        }
    }
};

// A save dialog that does not hand back a read-only file: the save would be refused anyway.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && IsReadOnlyFile(chosen.front().toStdString())) {
            QMessageBox::warning(this, windowTitle(),
                                 chosen.front() + QStringLiteral("\nこのﾌｧｲﾙは読み取り専用です。"
                                                                 "別の名前を指定してください。"));
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<std::string> RunOpenPictureDialog(QWidget* parent, const FileDialogSetup& setup) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("opd1"));
    SetUp(dialog, setup);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    auto* preview = new PicturePreview;
    preview->setObjectName(QStringLiteral("opd1_preview"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::Show);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> RunSaveDialog(QWidget* parent, const FileDialogSetup& setup) {
    SaveDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sd1"));
    SetUp(dialog, setup);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With the suffix in place the dialog's own overwrite question sees the real name.
    dialog.setDefaultSuffix(QString::fromStdString(setup.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

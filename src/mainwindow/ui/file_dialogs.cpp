#include "mainwindow/ui/file_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "formats/picture_formats.h"
#include "mainwindow/preview_reader.h"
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

// A small picture of the file under the cursor, read by our own readers on a thread of their
// own: the dialog goes on while a big file is read, and a newer selection replaces the read.
class PicturePreview : public QLabel {
public:
    PicturePreview()
        : worker_([this](uint64_t request, std::optional<Bitmap> picture) {
              Deliver(request, std::move(picture));
          }) {
        setFixedSize(kBox);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }
    void Show(const QString& path) {
        setPixmap(QPixmap());
        worker_.Request(
            PreviewRead(PictureFormats(), path.toStdString(), kBox.width(), kBox.height()));
    }

private:
    static constexpr QSize kBox{160, 160};

    // On the worker's thread: the picture is scaled there, and only shown here if no newer
    // selection came meanwhile.
    void Deliver(uint64_t request, std::optional<Bitmap> picture) {
        if (!picture) return;
        picture->setPixelFormat(pf24bit);
        const QImage image(picture->scanLine(0), picture->width(), picture->height(),
                           static_cast<qsizetype>(picture->stride()), QImage::Format_BGR888);
        const QImage scaled = image.scaled(kBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this,
            [this, request, scaled] {
                if (worker_.IsLatest(request)) setPixmap(QPixmap::fromImage(scaled));
            },
            Qt::QueuedConnection);
    }

    PreviewWorker worker_;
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

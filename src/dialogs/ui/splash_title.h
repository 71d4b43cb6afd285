#pragma once

#include <QString>
#include <QWidget>

#include "settings/color_names.h"
#include "platform/bitmap.h"

class QLabel;

inline const QString kSplashPictureResource = QStringLiteral(":/title1.bmp");
inline const QString kSplashMaskResource = QStringLiteral(":/title1_mask.bmp");

// The splash title: the picture without border, on top of other windows, in the middle of the
// primary screen, with the user's log-on name in red along its bottom.
class Ttitle3_f1 : public QWidget {
    Q_OBJECT
  public:
    // Start-up calls this when the command line is empty, after the start-up values exist.
    // Shows the splash and paints it before returning; when one is already showing, returns
    // that one. Raises EGeneral "LoadBitMap err" when a resource cannot be loaded (nothing is
    // then shown). The splash lives until CloseSplash.
    static Ttitle3_f1* ShowSplash(const QString& pictureResource = kSplashPictureResource,
                                  const QString& maskResource = kSplashMaskResource);
    // Closes and destroys the splash if one is showing; otherwise does nothing. Start-up calls
    // it after the wait and again at shut-down.
    static void CloseSplash();
    // The splash that is showing, or null.
    static Ttitle3_f1* Current();

    Ttitle3_f1(const QString& pictureResource, const QString& maskResource,
               const std::string& caption, TColor captionColor);
    ~Ttitle3_f1() override;

    QLabel* CaptionLabel() const { return caption_; }
    // What a paint draws: the picture combined with the captured background through the mask.
    QImage Composite() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    // Only CloseSplash closes it.
    void closeEvent(QCloseEvent* e) override;

  private:
    // Size and place from the picture, the screen under it, the caption.
    void PrepareShow();

    QString pictureResource_;
    QString maskResource_;
    std::string captionText_;
    TColor captionColor_;
    Bitmap picture_;
    Bitmap mask_;
    Bitmap background_;
    QLabel* caption_ = nullptr;
    bool closing_ = false;
};

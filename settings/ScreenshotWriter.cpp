// Naming, mirroring and encoding the screenshots handed over by the screen update.
#include "settings/ScreenshotWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <climits>

#include "core/Log.h"
#include "core/SettingsRecord.h"

namespace {

// Turns a raw picture of RGB rows, bottom row first, into a numbered image file. writeScreenshot
// first checks the size, using screenshotStride for the row length, then makes sure the folder
// exists. It builds the name from screenshotRomName and the screenshot format in currentSettings,
// and takes the first free number below this limit. Only then is the picture flipped, encoded into
// a temporary file and committed. Each failed step logs a line and returns an empty text.
constexpr int kScreenshotNumbers = 1000;

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

} // namespace

size_t screenshotStride(int width) {
    if (width <= 0)
        return 0;
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: width 5 gives 15 bytes,
    // 18 after the addition, 16 after the mask; width 4 stays at 12.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    // QImage takes its row length as an int.
    return stride <= static_cast<size_t>(INT_MAX) ? stride : 0;
}

QString screenshotRomName(const char* romName) {
    QString name = QString::fromUtf8(romName != nullptr ? romName : "");
    // Characters are replaced one for one, so the length stays the same: "A: B/C" becomes
    // "A;_B_C". A null name gives an empty one.
    for (QChar& c : name) {
        const char16_t code = c.unicode();
        if (code == u' ' || code == u'/' || code == u'\\' || code < 0x20 ||
            (code >= 0x7F && code <= 0x9F))
            c = QLatin1Char('_');
        else if (code == u':')
            c = QLatin1Char(';');
    }
    return name;
}

QString writeScreenshot(const QString& folder, const char* romName, int width, int height,
                        const unsigned char* pixels) {
    const size_t stride = screenshotStride(width);
    size_t bytes = 0;
    // The order matters: a negative height must be refused before the cast to size_t, which would
    // turn it into a huge number.
    if (pixels == nullptr || stride == 0 || height <= 0 ||
        __builtin_mul_overflow(stride, static_cast<size_t>(height), &bytes) ||
        bytes > static_cast<size_t>(INT_MAX)) { // the most a QImage holds
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: a %d x %d picture%s cannot be taken\n",
                   width, height, pixels == nullptr ? " without pixels" : "");
        return {};
    }
    if (folder.isEmpty()) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: no folder was given\n");
        return {};
    }
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: the folder %s cannot be created\n",
                   utf8(folder).constData());
        return {};
    }

    const bool jpeg = currentSettings.texture.screenShotFormat != 0;
    const QString extension = QString::fromLatin1(jpeg ? "jpg" : "png");
    // The folder is put in front as it stands, so it must end with a separator; otherwise its last
    // part would run into the file name.
    const QString stem =
        folder + QString::fromLatin1("Vantorix_") + screenshotRomName(romName) + QLatin1Char('_');
    QString path;
    // The numbers are padded to three digits, 7 giving "007". PNG and JPEG files are counted
    // apart, as the extension is part of the name looked up.
    for (int number = 0; number < kScreenshotNumbers && path.isEmpty(); ++number) {
        const QString candidate = stem +
                                  QString::number(number).rightJustified(3, QLatin1Char('0')) +
                                  QLatin1Char('.') + extension;
        if (!QFileInfo::exists(candidate))
            path = candidate;
    }
    if (path.isEmpty()) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: %s000.%s to 999 are all taken\n",
                   utf8(stem).constData(), utf8(extension).constData());
        return {};
    }

    // Wrapped without a copy; the mirrored image is the one copy, top row first.
    const QImage wrapped(pixels, width, height, static_cast<int>(stride), QImage::Format_RGB888);
    const QImage picture = wrapped.isNull() ? QImage() : wrapped.mirrored(false, true);
    if (picture.isNull()) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: a %d x %d picture is too large\n",
                   width, height);
        return {};
    }
    // Through a temporary file, so that a failed write leaves no broken picture behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: %s cannot be created (%s)\n",
                   utf8(path).constData(), utf8(file.errorString()).constData());
        return {};
    }
    QImageWriter writer(&file, jpeg ? QByteArray("jpg") : QByteArray("png"));
    if (!writer.write(picture)) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: %s (%s)\n", utf8(path).constData(),
                   utf8(writer.errorString()).constData());
        file.cancelWriting();
        return {};
    }
    // The picture appears under its final name only with this call, so the path is returned after
    // it succeeds.
    if (!file.commit()) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not written: %s (%s)\n", utf8(path).constData(),
                   utf8(file.errorString()).constData());
        return {};
    }
    logMessage(LOG_LEVEL_NOTICE, "Screenshot written: %s\n", utf8(path).constData());
    return path;
}

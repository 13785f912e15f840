// Pictures: any bytes decoded by the picture loader. A picture it accepts is a 24-bit picture of a
// size it allows, with every row readable.
#include "analysis/Vxfreeimage.h"
#include "fuzz/FuzzTarget.h"

FUZZ_TARGET(picture)
{
    Fuzz::QuietDialogs();
    static TVXFreeImage* startup = nullptr;
    if (!startup)
        startup = new TVXFreeImage;   // the first loader checks the library version
    TVXFreeImage loader;
    const QString file = Fuzz::WriteFile(QStringLiteral("picture"), Fuzz::Bytes(data, size));
    const QImage picture = loader.LoadPicture(file);
    if (picture.isNull())
        return 0;
    FUZZ_CHECK(picture.format() == QImage::Format_BGR888);
    FUZZ_CHECK(picture.width() > 0 && picture.height() > 0);
    FUZZ_CHECK(TVXFreeImage::FitsAsBmp(picture.width(), picture.height()));
    unsigned sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        sum += picture.constScanLine(y)[picture.width() * 3 - 1];
    (void)sum;
    return 0;
}

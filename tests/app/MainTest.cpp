// The main window's services for the analysis: its progress bar as the program's progress bar, the
// abort flag and the threshold text.
#include "app/Main.h"
#include "platform/Services.h"

#include <QProgressBar>
#include <gtest/gtest.h>

TEST(MainWindow, ProgressBarIsTheProgramsProgressService)
{
    AbortFlag = 1;
    {
        TFormMain window;
        EXPECT_EQ(window.objectName(), "FormMain");
        EXPECT_EQ(FormMain, &window);
        EXPECT_EQ(AbortFlag, 0) << "the constructor clears the abort flag";
        ASSERT_NE(window.ProgressBar, nullptr);
        EXPECT_EQ(window.ProgressBar->objectName(), "ProgressBar");
        EXPECT_EQ(Services::MainProgressBar(), window.ProgressBarService());

        TFormMain::SetProgressPosition(42);
        EXPECT_EQ(window.ProgressBar->value(), 42);
        TFormMain::SetProgressPosition(150);
        EXPECT_EQ(window.ProgressBar->value(), 100) << "clamped to 0 .. 100";
        // Long raster operations move the control directly through the service.
        window.ProgressBarService()->setPosition(7);
        EXPECT_EQ(window.ProgressBar->value(), 7);
    }
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_EQ(Services::MainProgressBar(), nullptr);
    TFormMain::SetProgressPosition(30);   // no window: nothing happens
}


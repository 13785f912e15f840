#pragma once
// A shape's stream record written to and read from memory, for the shape tests.
#include "canvas/cad.h"

#include <QBuffer>
#include <gtest/gtest.h>

inline QByteArray Save(TMyShape& shape)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(shape.SaveToStream(b));
    return bytes;
}

inline bool Load(TMyShape& shape, QByteArray bytes)
{
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    return shape.LoadFromStream(b);
}

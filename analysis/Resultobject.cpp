/*
 * Measures a record's outer-circle radius by passing its owned region to RadiusOuterCircleOf.
 */
#include "analysis/Resultobject.h"

#include "analysis/Calcgeneralcircumcircle.h"

TResultObject::TResultObject() = default;

TResultObject::~TResultObject() = default;

void TResultObject::ComputeRadiusOuterCircle()
{
    RadiusOuterCircle = RadiusOuterCircleOf(Region.get());
}

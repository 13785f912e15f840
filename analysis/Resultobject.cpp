#include "analysis/Resultobject.h"

TResultObject::TResultObject() = default;

TResultObject::~TResultObject() = default;

/*
 * Explicit instantiations of the region template for its three element types.
 */
#include "imaging/Qroitemplate.h"

template class TQROITemplate<double>;
template class TQROITemplate<int>;
template class TQROITemplate<unsigned char>;

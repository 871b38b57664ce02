/*
 * Gives the host a new encoder as an interface pointer, owned by the caller.
 */
#include "api/encoder.h"

IMPEGVideoEncoder* CreateQXHEVCEncoder() { return new qxhevc::CHEVCVideoEncoder(); }

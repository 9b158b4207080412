/* The Vexil library. */
#ifndef VEXIL_VEXIL_H
#define VEXIL_VEXIL_H

#include "vexil/export.h"
#include "vexil/object.h"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/symbols.h"
#include "vexil/memory.h"
#include "vexil/random.h"
#include "vexil/linklist.h"
#include "vexil/file.h"
#include "vexil/kernel.h"
#include "vexil/listener.h"
#include "vexil/matrix_info.h"
#include "vexil/matrix.h"
#include "vexil/matrix_image.h"
#include "vexil/matrix_wrapper.h"
#include "vexil/bin.h"
#include "vexil/charset.h"
#include "vexil/xml.h"
#include "vexil/frommatrix.h"
#include "vexil/math.h"
#include "vexil/vecmath.h"
#include "vexil/half.h"
#include "vexil/op.h"
#include "vexil/mop.h"
#include "vexil/parallel.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_usurp.h"
#include "vexil/java.h"

#endif

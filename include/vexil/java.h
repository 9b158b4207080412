/* The Java bridge's start-up. */
#ifndef VEXIL_JAVA_H
#define VEXIL_JAVA_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Binds the natives of the product's Java classes in the host's Java VM,
   starting the VM through the host's Java bridge object when none runs.
   0 once installed (a later call returns 0 at once); VXL_ERR_GENERIC when
   "vexil.jar" is not on the search path, no VM can be had or VexilObject
   cannot be loaded, and then a later call tries again. */
VXL_API vxl_err vxl_java_init(void);

VXL_END_DECLS

#endif

/* The host's Java bridge object "kvj". Its first instance starts the
   process's one Java VM and publishes the VM handle as the thing of the
   symbol "_#QOR_JAVA_VM#_"; every instance loads the class named by its one
   symbol argument (dotted form). The VM is never destroyed.

   The class path is "vexil.jar" and "qor.jar" as found on the host search
   path (qor.jar is required), then each symbol of the preference
   "kvj_classpath"; each symbol of the preference "kvj_vmoptions" is one VM
   option. */
#ifndef KVJ_KVJ_H
#define KVJ_KVJ_H

#include "qor/qor.h"

#if defined(KVJ_BUILDING)
#define KVJ_API __attribute__((visibility("default")))
#else
#define KVJ_API
#endif

QOR_BEGIN_DECLS

/* Enters the class "kvj" in the host's factory table, so that newinstance
   makes it; QOR_ERR_DUPLICATE when it is entered already. */
KVJ_API qor_err kvj_setup(void);

/* How many kvj objects were made and freed so far. */
KVJ_API void kvj_counts(long *made, long *freed);

QOR_END_DECLS

#endif

/* Folders by path id, the search path, and files found or made in folders. */
#ifndef QOR_PATH_H
#define QOR_PATH_H

#include "qor/file.h"

QOR_BEGIN_DECLS

/* Sizes of the name buffers the calls below write into, terminator included. */
#define QOR_MAX_PATH_CHARS 2048
#define QOR_MAX_FILENAME_CHARS 512

/* Permissions of path_opensysfile. */
enum { QOR_READ_PERM = 1, QOR_WRITE_PERM = 2, QOR_RW_PERM = 3 };

/* Type of folders in type lists. */
#define QOR_TYPE_FOLDER QOR_FOURCC('f', 'o', 'l', 'd')

/* A path id names one folder. Every folder has a negative id (positive ids,
   the host's collectives, do not occur here); 0 names no folder. A file's
   type comes from its extension (".txt" and other texts 'TEXT', ".vxf"
   'VxL!', ".png" 'PNG ', ".jpg" 'JPEG', ".tif" 'TIFF', ".vxlmtl" 'Vmtl'),
   0 when unknown. */

/* ---- the search path: an ordered list of folders ---- */

/* Appends an existing folder (absolute) and answers its path id; 0 when it
   is not a folder. A folder already in the list keeps its place. */
QOR_API short qor_searchpath_add(const char *folder);
QOR_API void qor_searchpath_remove(const char *folder);
QOR_API void qor_searchpath_clear(void);

/* Looks the name up in the folders of the search path, in order; a name
   with a slash is taken below each folder, and an absolute one as it is.
   Files match when no type list is given (count 0) or their type is in it;
   folders only when QOR_TYPE_FOLDER is in it. Found: answers 0, writes the
   plain file name back into name (never longer than it was), and sets the
   folder's path id and the type. Not found: 1. */
QOR_API short locatefile_extended(char *name, short *path, qor_fourcc *type,
                                  const qor_fourcc *typelist, short typecount);

/* The default folder (the working folder until set). */
QOR_API short path_getdefault(void);
QOR_API void path_setdefault(short path);
/* The host's temporary folder. */
QOR_API short path_tempfolder(void);

/* The absolute name of the file (an empty file: the folder itself) into a
   buffer of QOR_MAX_PATH_CHARS; non-zero when the file does not exist. */
QOR_API short path_topathname(short path, const char *file, char *name);
/* As path_topathname, but the file need not exist unless check is non-zero. */
QOR_API short path_topotentialname(short path, const char *file, char *name, short check);
/* Splits an absolute name whose folder exists into that folder's path id and
   the file name (a buffer of QOR_MAX_FILENAME_CHARS); non-zero otherwise. */
QOR_API short path_frompotentialpathname(const char *name, short *path, char *file);
/* An existing absolute name: a folder gives its own path id and an empty file
   name, a file the id of its folder and its name (a buffer of
   QOR_MAX_FILENAME_CHARS); non-zero when nothing of that name exists. */
QOR_API short path_frompathname(const char *name, short *path, char *file);
/* A name in a given style of the host; on this system every style is the
   name itself. Writes a buffer of QOR_MAX_PATH_CHARS. */
QOR_API short path_nameconform(const char *src, char *dst, long style, long type);

typedef struct qor_fileinfo {
    qor_fourcc type;
    qor_fourcc creator;
    long flags;
} qor_fileinfo;
QOR_API short path_fileinfo(const char *name, short path, qor_fileinfo *info);

/* Opens an existing file with QOR_READ_PERM, QOR_WRITE_PERM or QOR_RW_PERM. */
QOR_API short path_opensysfile(const char *name, short path, qor_filehandle *f, short perm);
/* Creates the file, or empties an existing one, open for reading and writing. */
QOR_API short path_createsysfile(const char *name, short path, qor_fourcc type, qor_filehandle *f);

/* ---- names on the search path, system folders, packages ---- */

/* Looks for a file or folder of that name directly in the folders of the
   search path, in order. Found: answers 0 and sets the path id of the
   folder that holds it. Not found: 1. */
QOR_API short nameinpath(const char *name, short *path);

/* The host's system folders by kind ("misc", ...). Sets the folder of a
   kind (absolute); a null folder forgets the kind. QOR_ERR_NOT_FOUND when
   the folder is not one. */
QOR_API qor_err qor_sysfolder_set(const char *kind, const char *folder);
/* The system folder of that kind: 0 and its path id when it is set and
   still a folder, else 1. */
QOR_API short path_sysnameinpath(const char *kind, short *path);

/* The installed packages, each a folder, in the order they were added. */
QOR_API qor_err qor_package_add(const char *folder);
QOR_API void qor_packages_clear(void);
/* The path ids of every package's subfolder of that name that exists, in
   package order, as a pointer for sysmem_freeptr, with their count; null
   and a count of 0 when there is none. */
QOR_API short *packages_createsubpathlist(const char *subfolder, long *count);

/* ---- the entries of a folder ---- */

typedef struct qor_folder qor_folder;
/* The entries directly in a folder, in name order, as they were when it was
   opened; null for an unknown path id or a folder files may not be read from. */
QOR_API qor_folder *path_openfolder(short path);
/* The next entry's name (a buffer of QOR_MAX_FILENAME_CHARS) and type
   (QOR_TYPE_FOLDER for a folder); 0 when there is none left. */
QOR_API short path_foldernextfile(qor_folder *folder, qor_fourcc *type, char *name);
QOR_API void path_closefolder(qor_folder *folder);

/* ---- confinement: the folders files are read from and written to ---- */

/* Hears the full name of each file written while files are confined. */
typedef void (*qor_file_written)(void *context, const char *fullname);

/* Confines the files opened or made by name (the calls above, image files)
   to folders: they are written only inside write_folder, which becomes the
   default folder, and read only from there or a folder of the search path.
   A name with a ".." part, or one that reaches elsewhere, is refused with a
   console error. written, when not null, hears every file written. A null
   folder lifts the confinement and gives back the default folder.
   QOR_ERR_NOT_FOUND when write_folder is not a folder. */
QOR_API qor_err qor_files_confine(const char *write_folder, qor_file_written written, void *context);

QOR_END_DECLS

#endif

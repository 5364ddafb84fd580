// folder_choice.cpp -- several IMAP folders, each into its own subfolder.
#include "folder_choice.h"

#include <map>

#include "folder_path.h"

#include "mail/core/platform.h"
#include "mail/store/maildir.h"
#include "mail/text/printable.h"

namespace cli {

// Turns the folder options into a list of IMAP folders and fetches them one after another, each
// into the place its name gives below the target. take collects the options; fetch_folders then
// asks the server for its list on every call, even for named folders, whose delimiter it needs. It
// settles the whole list and warns of clashing paths before it fetches anything.
bool FolderChoice::take(Arguments& args) {
  return args.values("--folder", named) || args.flag("--all-folders", subscribed) ||
         args.flag("--every-folder", every) || args.flag("--maildir-per-folder", tree);
}

// An empty only means every folder. A folder that fails does not keep the others from being
// fetched, and the first failure is what is returned; a failed listing or an unusable parent
// Maildir ends the call at once.
mail::Outcome fetch_folders(const mail::ImapAccount& account, const mail::ImapFetchOptions& options,
                            const FolderChoice& choice, mail::FetchContext& context,
                            const std::function<mail::OpenStore(const std::string&)>& store_for,
                            const std::set<std::string>& only, std::vector<std::string>* taken) {
  std::vector<mail::FolderName> folders;
  if (choice.subscribed || choice.every) {
    const mail::Outcome o = mail::imap_folder_list(account, options.label, context.diagnostics,
                                                   folders, context.connector);
    if (o != mail::Outcome::done) return o;
    std::vector<mail::FolderName> kept;
    for (const mail::FolderName& f : folders)
      if (f.selectable && (choice.every || f.subscribed)) kept.push_back(f);
    folders = kept;
  } else {
    // Named ones: the delimiter from the server's list.
    std::vector<mail::FolderName> listed;
    const mail::Outcome o = mail::imap_folder_list(account, options.label, context.diagnostics,
                                                   listed, context.connector);
    if (o != mail::Outcome::done) return o;
    for (const std::string& n : choice.named) {
      // A named folder the server did not list stays in, with delimiter 0, so its own fetch shows
      // whether it exists.
      mail::FolderName f{n, 0, false, true};
      for (const mail::FolderName& l : listed)
        if (l.utf8 == n) f.delimiter = l.delimiter;
      folders.push_back(f);
    }
  }
  // Filled before only narrows the round, so a watch learns of all the folders.
  if (taken) {
    taken->clear();
    for (const mail::FolderName& f : folders) taken->push_back(f.utf8);
  }
  mail::Outcome result = mail::Outcome::done;
  // Two names may meet in one file name (characters no file name holds):
  // their messages share a Maildir, and the record still keeps them apart.
  std::map<std::string, std::string> placed;
  for (const mail::FolderName& f : folders) {
    const std::string path = choice.tree ? folder_tree(options.maildir, f.utf8, f.delimiter)
                                         : subfolder(options.maildir, f.utf8, f.delimiter);
    // emplace keeps the first folder at a path, so the warning can name both. Rounds limited by
    // only do not repeat it.
    const auto [at, fresh] = placed.emplace(path, f.utf8);
    if (!fresh && !path.empty() && only.empty())
      context.diagnostics.warning(options.label, "the folders " + mail::printable(at->second) +
                                                     " and " + mail::printable(f.utf8) +
                                                     " are both stored into " + path);
  }
  for (const mail::FolderName& f : folders) {
    if (context.stop_asked()) break;
    if (!only.empty() && !only.count(f.utf8)) continue;
    mail::ImapFetchOptions one = options;
    one.folder = f.utf8;
    one.maildir = choice.tree ? folder_tree(options.maildir, f.utf8, f.delimiter)
                              : subfolder(options.maildir, f.utf8, f.delimiter);
    one.label = options.label;
    // The subfolders' parent is a Maildir too (0700), made when missing.
    if (one.maildir != options.maildir) {
      mail::Maildir top;
      std::string error;
      if (!top.open(options.maildir, error)) {
        context.diagnostics.error("", error);
        return mail::Outcome::local_error;
      }
    }
    // Each folder gets its own store but shares the output and the report, so the counts run on
    // across folders.
    mail::FetchContext per{context.connector, store_for(one.maildir), context.out,
                           context.report,    context.diagnostics,    context.stopping};
    const mail::Outcome o = mail::imap_fetch(account, one, per);
    if (result == mail::Outcome::done) result = o;
  }
  return result;
}

}  // namespace cli

/*
 * Supplies the built-in documentation as one JSON text compiled into the program, handed out as a
 * view with no parsing or allocation here. Its top-level members match the data fields of
 * GitHubActionsDocs, and decode() turns the text into those maps, which shared() does once on
 * first use. Definitions refer to one another by name through type, oneOf, itemType, looseKeyType
 * and looseValueType, so the text describes a graph that the lookup methods walk from a root
 * definition. A syntax error or a missing root makes decode() return none and shared() null, which
 * loses the whole catalog and not just one entry.
 */
#include "language/GitHubActionsDocs.h"

namespace tamb {

// The built-in workflow documentation, in the catalog's JSON file format so
// that the same decoder reads it as any replacement resource.
std::string_view GitHubActionsDocs::builtInResource()
{
    // Workflow and action are separate name tables, so shared kinds such as string, env and shell
    // stand in both, and a renamed kind needs its references changed in the same table. Event
    // texts also stand twice: under on-strict for mapping keys and as event-* constants for plain
    // values. The order within oneOf matters, as value offers follow it: expanding on gives on,
    // on-strict, on-list, event-name, then event-push and the other events. In this raw literal \n
    // stays two characters, which the JSON decoder turns into a line break; the text must never
    // contain the closing sequence of parenthesis, json and quote.
    static constexpr std::string_view resource = R"json({
 "workflow": {
  "workflow-root-strict": {
   "description": "A GitHub Actions workflow: the events that start it and the jobs it runs.",
   "properties": {
    "name": {
     "type": "string",
     "description": "The workflow's name, shown in the repository's Actions tab. Without it, the file's path is shown."
    },
    "run-name": {
     "type": "string",
     "description": "The name of each run of the workflow, shown in the list of runs. It may hold expressions of the `github` and `inputs` contexts."
    },
    "on": {
     "type": "on",
     "description": "The events that start the workflow: one event name, a list of names, or a mapping of events with their filters."
    },
    "permissions": {
     "type": "permissions",
     "description": "The access that the `GITHUB_TOKEN` of every job gets, unless a job sets its own."
    },
    "env": {
     "type": "env",
     "description": "Environment variables available to the steps of every job."
    },
    "defaults": {
     "type": "defaults",
     "description": "Default settings for the `run` steps of every job."
    },
    "concurrency": {
     "type": "concurrency",
     "description": "Makes sure that only one run of a concurrency group runs at a time."
    },
    "jobs": {
     "type": "jobs",
     "description": "The jobs of the workflow. Jobs run in parallel unless `needs` orders them."
    }
   }
  },
  "string": {},
  "number": {},
  "boolean": {
   "oneOf": [
    "true",
    "false"
   ]
  },
  "true": {
   "constant": "true"
  },
  "false": {
   "constant": "false"
  },
  "on": {
   "description": "The events that start the workflow.",
   "oneOf": [
    "on-strict",
    "on-list",
    "event-name"
   ]
  },
  "on-list": {
   "itemType": "event-name"
  },
  "on-strict": {
   "properties": {
    "push": {
     "type": "push-filter",
     "description": "Runs when commits or tags are pushed."
    },
    "pull_request": {
     "type": "pull-request-filter",
     "description": "Runs on activity of a pull request, in the context of the merge commit."
    },
    "pull_request_target": {
     "type": "pull-request-filter",
     "description": "Runs on activity of a pull request, in the context of the base branch, with access to secrets.\n\nDo not check out and run the pull request's code in this event."
    },
    "workflow_dispatch": {
     "type": "workflow-dispatch",
     "description": "Lets the workflow be started by hand, from the Actions tab or the API."
    },
    "workflow_call": {
     "type": "workflow-call",
     "description": "Lets other workflows call this one as a reusable workflow."
    },
    "schedule": {
     "type": "schedule",
     "description": "Runs at times given in cron syntax, in UTC."
    },
    "workflow_run": {
     "type": "workflow-run-filter",
     "description": "Runs when another workflow's run is requested or completed."
    },
    "release": {
     "type": "activity-filter",
     "description": "Runs on release activity."
    },
    "issues": {
     "type": "activity-filter",
     "description": "Runs on issue activity."
    },
    "issue_comment": {
     "type": "activity-filter",
     "description": "Runs when a comment on an issue or pull request is created, edited or deleted."
    },
    "pull_request_review": {
     "type": "activity-filter",
     "description": "Runs when a pull request review is submitted, edited or dismissed."
    },
    "pull_request_review_comment": {
     "type": "activity-filter",
     "description": "Runs on activity of a comment on a pull request's diff."
    },
    "merge_group": {
     "type": "activity-filter",
     "description": "Runs when a pull request is added to a merge queue."
    },
    "repository_dispatch": {
     "type": "activity-filter",
     "description": "Runs when a `repository_dispatch` event is sent through the API."
    },
    "create": {
     "description": "Runs when a branch or tag is created."
    },
    "delete": {
     "description": "Runs when a branch or tag is deleted."
    },
    "fork": {
     "description": "Runs when the repository is forked."
    },
    "watch": {
     "type": "activity-filter",
     "description": "Runs when someone stars the repository."
    },
    "deployment": {
     "description": "Runs when a deployment is created."
    },
    "deployment_status": {
     "description": "Runs when a deployment's status changes."
    },
    "check_run": {
     "type": "activity-filter",
     "description": "Runs on check run activity."
    },
    "check_suite": {
     "type": "activity-filter",
     "description": "Runs on check suite activity."
    },
    "discussion": {
     "type": "activity-filter",
     "description": "Runs on discussion activity."
    },
    "label": {
     "type": "activity-filter",
     "description": "Runs on label activity."
    },
    "milestone": {
     "type": "activity-filter",
     "description": "Runs on milestone activity."
    },
    "page_build": {
     "description": "Runs after a push to the GitHub Pages publishing source."
    },
    "registry_package": {
     "type": "activity-filter",
     "description": "Runs on activity of a package in GitHub Packages."
    },
    "status": {
     "description": "Runs when the status of a commit changes."
    }
   }
  },
  "event-name": {
   "oneOf": [
    "event-push",
    "event-pull_request",
    "event-pull_request_target",
    "event-workflow_dispatch",
    "event-workflow_call",
    "event-schedule",
    "event-workflow_run",
    "event-release",
    "event-issues",
    "event-issue_comment",
    "event-pull_request_review",
    "event-pull_request_review_comment",
    "event-merge_group",
    "event-repository_dispatch",
    "event-create",
    "event-delete",
    "event-fork",
    "event-watch",
    "event-deployment",
    "event-deployment_status",
    "event-check_run",
    "event-check_suite",
    "event-discussion",
    "event-label",
    "event-milestone",
    "event-page_build",
    "event-registry_package",
    "event-status"
   ]
  },
  "event-push": {
   "constant": "push",
   "description": "Runs when commits or tags are pushed."
  },
  "event-pull_request": {
   "constant": "pull_request",
   "description": "Runs on activity of a pull request, in the context of the merge commit."
  },
  "event-pull_request_target": {
   "constant": "pull_request_target",
   "description": "Runs on activity of a pull request, in the context of the base branch, with access to secrets.\n\nDo not check out and run the pull request's code in this event."
  },
  "event-workflow_dispatch": {
   "constant": "workflow_dispatch",
   "description": "Lets the workflow be started by hand, from the Actions tab or the API."
  },
  "event-workflow_call": {
   "constant": "workflow_call",
   "description": "Lets other workflows call this one as a reusable workflow."
  },
  "event-schedule": {
   "constant": "schedule",
   "description": "Runs at times given in cron syntax, in UTC."
  },
  "event-workflow_run": {
   "constant": "workflow_run",
   "description": "Runs when another workflow's run is requested or completed."
  },
  "event-release": {
   "constant": "release",
   "description": "Runs on release activity."
  },
  "event-issues": {
   "constant": "issues",
   "description": "Runs on issue activity."
  },
  "event-issue_comment": {
   "constant": "issue_comment",
   "description": "Runs when a comment on an issue or pull request is created, edited or deleted."
  },
  "event-pull_request_review": {
   "constant": "pull_request_review",
   "description": "Runs when a pull request review is submitted, edited or dismissed."
  },
  "event-pull_request_review_comment": {
   "constant": "pull_request_review_comment",
   "description": "Runs on activity of a comment on a pull request's diff."
  },
  "event-merge_group": {
   "constant": "merge_group",
   "description": "Runs when a pull request is added to a merge queue."
  },
  "event-repository_dispatch": {
   "constant": "repository_dispatch",
   "description": "Runs when a `repository_dispatch` event is sent through the API."
  },
  "event-create": {
   "constant": "create",
   "description": "Runs when a branch or tag is created."
  },
  "event-delete": {
   "constant": "delete",
   "description": "Runs when a branch or tag is deleted."
  },
  "event-fork": {
   "constant": "fork",
   "description": "Runs when the repository is forked."
  },
  "event-watch": {
   "constant": "watch",
   "description": "Runs when someone stars the repository."
  },
  "event-deployment": {
   "constant": "deployment",
   "description": "Runs when a deployment is created."
  },
  "event-deployment_status": {
   "constant": "deployment_status",
   "description": "Runs when a deployment's status changes."
  },
  "event-check_run": {
   "constant": "check_run",
   "description": "Runs on check run activity."
  },
  "event-check_suite": {
   "constant": "check_suite",
   "description": "Runs on check suite activity."
  },
  "event-discussion": {
   "constant": "discussion",
   "description": "Runs on discussion activity."
  },
  "event-label": {
   "constant": "label",
   "description": "Runs on label activity."
  },
  "event-milestone": {
   "constant": "milestone",
   "description": "Runs on milestone activity."
  },
  "event-page_build": {
   "constant": "page_build",
   "description": "Runs after a push to the GitHub Pages publishing source."
  },
  "event-registry_package": {
   "constant": "registry_package",
   "description": "Runs on activity of a package in GitHub Packages."
  },
  "event-status": {
   "constant": "status",
   "description": "Runs when the status of a commit changes."
  },
  "branch-filters": {
   "itemType": "string"
  },
  "push-filter": {
   "properties": {
    "branches": {
     "type": "branch-filters",
     "description": "Runs only for pushes to branches matching these patterns."
    },
    "branches-ignore": {
     "type": "branch-filters",
     "description": "Skips pushes to branches matching these patterns."
    },
    "tags": {
     "type": "branch-filters",
     "description": "Runs only for pushes of tags matching these patterns."
    },
    "tags-ignore": {
     "type": "branch-filters",
     "description": "Skips pushes of tags matching these patterns."
    },
    "paths": {
     "type": "branch-filters",
     "description": "Runs only when a pushed commit changes a file matching these patterns."
    },
    "paths-ignore": {
     "type": "branch-filters",
     "description": "Skips pushes whose changed files all match these patterns."
    }
   }
  },
  "pull-request-filter": {
   "properties": {
    "types": {
     "type": "activity-types",
     "description": "The activity types that start the workflow. By default `opened`, `synchronize` and `reopened`."
    },
    "branches": {
     "type": "branch-filters",
     "description": "Runs only for pull requests whose base branch matches these patterns."
    },
    "branches-ignore": {
     "type": "branch-filters",
     "description": "Skips pull requests whose base branch matches these patterns."
    },
    "paths": {
     "type": "branch-filters",
     "description": "Runs only when the pull request changes a file matching these patterns."
    },
    "paths-ignore": {
     "type": "branch-filters",
     "description": "Skips pull requests whose changed files all match these patterns."
    }
   }
  },
  "activity-filter": {
   "properties": {
    "types": {
     "type": "activity-types",
     "description": "The activity types that start the workflow."
    }
   }
  },
  "workflow-run-filter": {
   "properties": {
    "workflows": {
     "type": "branch-filters",
     "description": "The names of the workflows whose runs start this one."
    },
    "types": {
     "type": "activity-types",
     "description": "`requested`, `in_progress` or `completed`."
    },
    "branches": {
     "type": "branch-filters",
     "description": "Runs only for runs on branches matching these patterns."
    },
    "branches-ignore": {
     "type": "branch-filters",
     "description": "Skips runs on branches matching these patterns."
    }
   }
  },
  "activity-types": {
   "oneOf": [
    "activity-type-list",
    "activity-opened",
    "activity-edited",
    "activity-closed",
    "activity-reopened",
    "activity-synchronize",
    "activity-labeled",
    "activity-unlabeled",
    "activity-created",
    "activity-deleted",
    "activity-published",
    "activity-completed",
    "activity-requested"
   ]
  },
  "activity-type-list": {
   "itemType": "activity-type"
  },
  "activity-type": {
   "oneOf": [
    "activity-opened",
    "activity-edited",
    "activity-closed",
    "activity-reopened",
    "activity-synchronize",
    "activity-labeled",
    "activity-unlabeled",
    "activity-created",
    "activity-deleted",
    "activity-published",
    "activity-completed",
    "activity-requested"
   ]
  },
  "activity-opened": {
   "constant": "opened",
   "description": "The item was opened."
  },
  "activity-edited": {
   "constant": "edited",
   "description": "The item was edited."
  },
  "activity-closed": {
   "constant": "closed",
   "description": "The item was closed."
  },
  "activity-reopened": {
   "constant": "reopened",
   "description": "The item was reopened."
  },
  "activity-synchronize": {
   "constant": "synchronize",
   "description": "New commits were pushed to the pull request's head branch."
  },
  "activity-labeled": {
   "constant": "labeled",
   "description": "A label was added."
  },
  "activity-unlabeled": {
   "constant": "unlabeled",
   "description": "A label was removed."
  },
  "activity-created": {
   "constant": "created",
   "description": "The item was created."
  },
  "activity-deleted": {
   "constant": "deleted",
   "description": "The item was deleted."
  },
  "activity-published": {
   "constant": "published",
   "description": "The release was published."
  },
  "activity-completed": {
   "constant": "completed",
   "description": "The run or check completed."
  },
  "activity-requested": {
   "constant": "requested",
   "description": "The run was requested."
  },
  "schedule": {
   "description": "A list of cron schedules.",
   "itemType": "cron-entry"
  },
  "cron-entry": {
   "properties": {
    "cron": {
     "type": "string",
     "description": "Five fields in POSIX cron syntax: minute, hour, day of month, month and day of week, in UTC. The shortest interval is five minutes."
    }
   }
  },
  "workflow-dispatch": {
   "properties": {
    "inputs": {
     "type": "dispatch-inputs",
     "description": "The inputs asked for when the workflow is started by hand, available as the `inputs` context."
    }
   }
  },
  "dispatch-inputs": {
   "looseValueType": "dispatch-input"
  },
  "dispatch-input": {
   "description": "One input of a manually started workflow.",
   "properties": {
    "description": {
     "type": "string",
     "description": "The text shown beside the input."
    },
    "required": {
     "type": "boolean",
     "description": "Whether a value must be given."
    },
    "default": {
     "type": "string",
     "description": "The value used when none is given."
    },
    "type": {
     "type": "dispatch-input-type",
     "description": "The input's type: `string`, `boolean`, `choice`, `number` or `environment`."
    },
    "options": {
     "type": "branch-filters",
     "description": "The values a `choice` input offers."
    }
   }
  },
  "dispatch-input-type": {
   "oneOf": [
    "input-type-string",
    "input-type-boolean",
    "input-type-number",
    "input-type-choice",
    "input-type-environment"
   ]
  },
  "call-input-type": {
   "oneOf": [
    "input-type-string",
    "input-type-boolean",
    "input-type-number"
   ]
  },
  "input-type-string": {
   "constant": "string",
   "description": "A text value."
  },
  "input-type-boolean": {
   "constant": "boolean",
   "description": "`true` or `false`."
  },
  "input-type-number": {
   "constant": "number",
   "description": "A number."
  },
  "input-type-choice": {
   "constant": "choice",
   "description": "One of the values listed under `options`."
  },
  "input-type-environment": {
   "constant": "environment",
   "description": "The name of one of the repository's environments."
  },
  "workflow-call": {
   "properties": {
    "inputs": {
     "type": "call-inputs",
     "description": "The inputs that a calling workflow passes with `with`."
    },
    "outputs": {
     "type": "call-outputs",
     "description": "The values that this workflow returns to its caller."
    },
    "secrets": {
     "type": "call-secrets",
     "description": "The secrets that a calling workflow passes."
    }
   }
  },
  "call-inputs": {
   "looseValueType": "call-input"
  },
  "call-input": {
   "description": "One input of a reusable workflow.",
   "properties": {
    "description": {
     "type": "string",
     "description": "What the input is for."
    },
    "required": {
     "type": "boolean",
     "description": "Whether the caller must pass a value."
    },
    "default": {
     "type": "string",
     "description": "The value used when the caller passes none."
    },
    "type": {
     "type": "call-input-type",
     "description": "The input's type: `string`, `boolean` or `number`. Required."
    }
   }
  },
  "call-outputs": {
   "looseValueType": "call-output"
  },
  "call-output": {
   "description": "One output of a reusable workflow.",
   "properties": {
    "description": {
     "type": "string",
     "description": "What the output holds."
    },
    "value": {
     "type": "string",
     "description": "An expression giving the output's value, usually a job's output."
    }
   }
  },
  "call-secrets": {
   "looseValueType": "call-secret"
  },
  "call-secret": {
   "description": "One secret of a reusable workflow.",
   "properties": {
    "description": {
     "type": "string",
     "description": "What the secret is for."
    },
    "required": {
     "type": "boolean",
     "description": "Whether the caller must pass it."
    }
   }
  },
  "permissions": {
   "description": "The access of the `GITHUB_TOKEN`: `read-all`, `write-all`, `{}` for none, or a level per scope.",
   "oneOf": [
    "permissions-mapping",
    "permission-read-all",
    "permission-write-all"
   ]
  },
  "permissions-mapping": {
   "properties": {
    "actions": {
     "type": "permission-level",
     "description": "The token's access to actions."
    },
    "attestations": {
     "type": "permission-level",
     "description": "The token's access to attestations."
    },
    "checks": {
     "type": "permission-level",
     "description": "The token's access to checks."
    },
    "contents": {
     "type": "permission-level",
     "description": "The token's access to contents."
    },
    "deployments": {
     "type": "permission-level",
     "description": "The token's access to deployments."
    },
    "discussions": {
     "type": "permission-level",
     "description": "The token's access to discussions."
    },
    "id-token": {
     "type": "permission-level",
     "description": "The token's access to id token."
    },
    "issues": {
     "type": "permission-level",
     "description": "The token's access to issues."
    },
    "packages": {
     "type": "permission-level",
     "description": "The token's access to packages."
    },
    "pages": {
     "type": "permission-level",
     "description": "The token's access to pages."
    },
    "pull-requests": {
     "type": "permission-level",
     "description": "The token's access to pull requests."
    },
    "repository-projects": {
     "type": "permission-level",
     "description": "The token's access to repository projects."
    },
    "security-events": {
     "type": "permission-level",
     "description": "The token's access to security events."
    },
    "statuses": {
     "type": "permission-level",
     "description": "The token's access to statuses."
    }
   }
  },
  "permission-read-all": {
   "constant": "read-all",
   "description": "Read access to every scope."
  },
  "permission-write-all": {
   "constant": "write-all",
   "description": "Write access to every scope."
  },
  "permission-level": {
   "oneOf": [
    "level-read",
    "level-write",
    "level-none"
   ]
  },
  "level-read": {
   "constant": "read",
   "description": "Read access."
  },
  "level-write": {
   "constant": "write",
   "description": "Read and write access."
  },
  "level-none": {
   "constant": "none",
   "description": "No access."
  },
  "env": {
   "description": "Environment variables, as names and values.",
   "looseValueType": "string"
  },
  "defaults": {
   "properties": {
    "run": {
     "type": "defaults-run",
     "description": "Defaults for `run` steps."
    }
   }
  },
  "defaults-run": {
   "properties": {
    "shell": {
     "type": "shell",
     "description": "The shell that runs the `run` steps."
    },
    "working-directory": {
     "type": "string",
     "description": "The folder in which the `run` steps run."
    }
   }
  },
  "shell": {
   "description": "The shell that runs the script.",
   "oneOf": [
    "shell-bash",
    "shell-pwsh",
    "shell-python",
    "shell-sh",
    "shell-cmd",
    "shell-powershell"
   ]
  },
  "shell-bash": {
   "constant": "bash",
   "description": "`bash -e {0}`, with `-o pipefail` when given explicitly."
  },
  "shell-pwsh": {
   "constant": "pwsh",
   "description": "PowerShell Core."
  },
  "shell-python": {
   "constant": "python",
   "description": "Runs the script with Python."
  },
  "shell-sh": {
   "constant": "sh",
   "description": "`sh -e {0}`."
  },
  "shell-cmd": {
   "constant": "cmd",
   "description": "The Windows command prompt."
  },
  "shell-powershell": {
   "constant": "powershell",
   "description": "Windows PowerShell."
  },
  "concurrency": {
   "description": "A concurrency group: a run waits while another run of the same group is in progress.",
   "oneOf": [
    "concurrency-mapping",
    "string"
   ]
  },
  "concurrency-mapping": {
   "properties": {
    "group": {
     "type": "string",
     "description": "The name of the group; expressions may build it."
    },
    "cancel-in-progress": {
     "type": "boolean",
     "description": "Cancels a run of the group that is in progress when a new one starts."
    }
   }
  },
  "jobs": {
   "description": "The jobs of the workflow, each under its own id.",
   "looseKeyType": "job-id",
   "looseValueType": "job"
  },
  "job": {
   "description": "A job: steps that run on one runner, or a call of a reusable workflow.",
   "properties": {
    "name": {
     "type": "string",
     "description": "The job's name, shown in the user interface."
    },
    "needs": {
     "type": "needs",
     "description": "Jobs that must complete successfully before this one runs."
    },
    "runs-on": {
     "type": "runs-on",
     "description": "The runner the job runs on: a label, a list of labels, or a group."
    },
    "permissions": {
     "type": "permissions",
     "description": "The access of the `GITHUB_TOKEN` in this job."
    },
    "environment": {
     "type": "environment",
     "description": "The deployment environment the job uses."
    },
    "concurrency": {
     "type": "concurrency",
     "description": "A concurrency group for this job."
    },
    "outputs": {
     "type": "job-outputs",
     "description": "Values the job makes available to the jobs that need it."
    },
    "env": {
     "type": "env",
     "description": "Environment variables available to every step of the job."
    },
    "defaults": {
     "type": "defaults",
     "description": "Default settings for the job's `run` steps."
    },
    "if": {
     "type": "string",
     "description": "A condition: the job runs only when it holds. An expression, with or without `${{ }}`."
    },
    "steps": {
     "type": "steps",
     "description": "The steps of the job, run in order."
    },
    "timeout-minutes": {
     "type": "number",
     "description": "The longest time the job may run before it is cancelled. 360 by default."
    },
    "strategy": {
     "type": "strategy",
     "description": "A matrix strategy: runs the job once per combination of values."
    },
    "continue-on-error": {
     "type": "boolean",
     "description": "Lets the workflow run pass when this job fails."
    },
    "container": {
     "type": "container",
     "description": "A container in which the job's steps run."
    },
    "services": {
     "type": "services",
     "description": "Service containers that run beside the job."
    },
    "uses": {
     "type": "string",
     "description": "A reusable workflow that this job calls: `./path/to/workflow.yml` or `owner/repo/.github/workflows/file.yml@ref`."
    },
    "with": {
     "type": "job-with",
     "description": "The inputs passed to the reusable workflow."
    },
    "secrets": {
     "type": "job-secrets",
     "description": "The secrets passed to the reusable workflow, or `inherit`."
    }
   }
  },
  "needs": {
   "oneOf": [
    "string",
    "needs-list"
   ]
  },
  "needs-list": {
   "itemType": "string"
  },
  "runs-on": {
   "oneOf": [
    "runner-label",
    "runs-on-list",
    "runs-on-group"
   ]
  },
  "runs-on-list": {
   "itemType": "runner-label"
  },
  "runs-on-group": {
   "properties": {
    "group": {
     "type": "string",
     "description": "A runner group."
    },
    "labels": {
     "type": "runs-on-list",
     "description": "Labels the runner must have."
    }
   }
  },
  "runner-label": {
   "oneOf": [
    "runner-ubuntu-latest",
    "runner-ubuntu-24.04",
    "runner-ubuntu-22.04",
    "runner-windows-latest",
    "runner-windows-2022",
    "runner-macos-latest",
    "runner-macos-15",
    "runner-macos-14",
    "runner-self-hosted"
   ]
  },
  "runner-ubuntu-latest": {
   "constant": "ubuntu-latest",
   "description": "The latest Ubuntu image of GitHub-hosted runners."
  },
  "runner-ubuntu-24.04": {
   "constant": "ubuntu-24.04",
   "description": "Ubuntu 24.04."
  },
  "runner-ubuntu-22.04": {
   "constant": "ubuntu-22.04",
   "description": "Ubuntu 22.04."
  },
  "runner-windows-latest": {
   "constant": "windows-latest",
   "description": "The latest Windows Server image."
  },
  "runner-windows-2022": {
   "constant": "windows-2022",
   "description": "Windows Server 2022."
  },
  "runner-macos-latest": {
   "constant": "macos-latest",
   "description": "The latest macOS image."
  },
  "runner-macos-15": {
   "constant": "macos-15",
   "description": "macOS 15."
  },
  "runner-macos-14": {
   "constant": "macos-14",
   "description": "macOS 14."
  },
  "runner-self-hosted": {
   "constant": "self-hosted",
   "description": "Any self-hosted runner."
  },
  "environment": {
   "oneOf": [
    "string",
    "environment-mapping"
   ]
  },
  "environment-mapping": {
   "properties": {
    "name": {
     "type": "string",
     "description": "The environment's name."
    },
    "url": {
     "type": "string",
     "description": "The deployment's address, shown in the user interface."
    }
   }
  },
  "job-outputs": {
   "description": "The job's outputs, each an expression, usually of a step's output.",
   "looseValueType": "string"
  },
  "steps": {
   "description": "The steps of a job.",
   "itemType": "step"
  },
  "step": {
   "description": "One step: it runs commands or an action.",
   "properties": {
    "id": {
     "type": "string",
     "description": "An id that expressions use to refer to the step, as in `steps.<id>.outputs`."
    },
    "if": {
     "type": "string",
     "description": "A condition: the step runs only when it holds. An expression, with or without `${{ }}`."
    },
    "name": {
     "type": "string",
     "description": "The step's name, shown in the log."
    },
    "uses": {
     "type": "string",
     "description": "An action to run: `owner/repo@ref`, `owner/repo/path@ref`, `./path` or `docker://image`."
    },
    "run": {
     "type": "string",
     "description": "Commands to run in the shell."
    },
    "working-directory": {
     "type": "string",
     "description": "The folder in which the `run` commands run."
    },
    "shell": {
     "type": "shell",
     "description": "The shell that runs the `run` commands."
    },
    "with": {
     "type": "step-with",
     "description": "The inputs of the action that the step uses."
    },
    "env": {
     "type": "env",
     "description": "Environment variables of the step."
    },
    "continue-on-error": {
     "type": "boolean",
     "description": "Lets the job pass when this step fails."
    },
    "timeout-minutes": {
     "type": "number",
     "description": "The longest time the step may run before it is cancelled."
    }
   }
  },
  "step-with": {
   "description": "The inputs of the action, passed as environment variables `INPUT_<NAME>`.",
   "looseValueType": "string"
  },
  "strategy": {
   "properties": {
    "matrix": {
     "type": "matrix",
     "description": "The variables of the matrix; the job runs once per combination of their values."
    },
    "fail-fast": {
     "type": "boolean",
     "description": "Cancels the other jobs of the matrix when one fails. True by default."
    },
    "max-parallel": {
     "type": "number",
     "description": "The most matrix jobs that run at the same time."
    }
   }
  },
  "matrix": {
   "description": "Matrix variables, each a list of values, plus `include` and `exclude`.",
   "looseValueType": "matrix-values",
   "properties": {
    "include": {
     "type": "matrix-rows",
     "description": "Combinations to add, or values to add to matching combinations."
    },
    "exclude": {
     "type": "matrix-rows",
     "description": "Combinations to leave out."
    }
   }
  },
  "matrix-values": {
   "itemType": "string"
  },
  "matrix-rows": {
   "itemType": "matrix-row"
  },
  "matrix-row": {
   "looseValueType": "string"
  },
  "container": {
   "oneOf": [
    "string",
    "container-mapping"
   ]
  },
  "container-mapping": {
   "properties": {
    "image": {
     "type": "string",
     "description": "The Docker image."
    },
    "credentials": {
     "type": "credentials",
     "description": "Credentials of the image's registry."
    },
    "env": {
     "type": "env",
     "description": "Environment variables of the container."
    },
    "ports": {
     "type": "branch-filters",
     "description": "Ports to expose."
    },
    "volumes": {
     "type": "branch-filters",
     "description": "Volumes to mount."
    },
    "options": {
     "type": "string",
     "description": "Further options of `docker create`."
    }
   }
  },
  "credentials": {
   "properties": {
    "username": {
     "type": "string",
     "description": "The user name."
    },
    "password": {
     "type": "string",
     "description": "The password."
    }
   }
  },
  "services": {
   "description": "Service containers, each under its own id.",
   "looseValueType": "container-mapping"
  },
  "job-with": {
   "description": "The inputs passed to the called workflow.",
   "looseValueType": "string"
  },
  "job-secrets": {
   "oneOf": [
    "secrets-inherit",
    "secrets-mapping"
   ]
  },
  "secrets-inherit": {
   "constant": "inherit",
   "description": "Passes every secret of the calling workflow."
  },
  "secrets-mapping": {
   "looseValueType": "string"
  }
 },
 "action": {
  "string": {},
  "number": {},
  "boolean": {
   "oneOf": [
    "true",
    "false"
   ]
  },
  "true": {
   "constant": "true"
  },
  "false": {
   "constant": "false"
  },
  "env": {
   "description": "Environment variables, as names and values.",
   "looseValueType": "string"
  },
  "shell": {
   "description": "The shell that runs the script.",
   "oneOf": [
    "shell-bash",
    "shell-pwsh",
    "shell-python",
    "shell-sh",
    "shell-cmd",
    "shell-powershell"
   ]
  },
  "step-with": {
   "description": "The inputs of the action, passed as environment variables `INPUT_<NAME>`.",
   "looseValueType": "string"
  },
  "branch-filters": {
   "itemType": "string"
  },
  "shell-bash": {
   "constant": "bash",
   "description": "`bash -e {0}`, with `-o pipefail` when given explicitly."
  },
  "shell-pwsh": {
   "constant": "pwsh",
   "description": "PowerShell Core."
  },
  "shell-python": {
   "constant": "python",
   "description": "Runs the script with Python."
  },
  "shell-sh": {
   "constant": "sh",
   "description": "`sh -e {0}`."
  },
  "shell-cmd": {
   "constant": "cmd",
   "description": "The Windows command prompt."
  },
  "shell-powershell": {
   "constant": "powershell",
   "description": "Windows PowerShell."
  },
  "action-root-strict": {
   "description": "An action's metadata: its inputs, outputs and how it runs.",
   "properties": {
    "name": {
     "type": "string",
     "description": "The action's name, shown in the Marketplace."
    },
    "author": {
     "type": "string",
     "description": "The action's author."
    },
    "description": {
     "type": "string",
     "description": "A short description of the action."
    },
    "inputs": {
     "type": "action-inputs",
     "description": "The inputs the action takes, passed with `with`."
    },
    "outputs": {
     "type": "action-outputs",
     "description": "The outputs the action sets."
    },
    "runs": {
     "type": "runs",
     "description": "How the action runs: JavaScript, a Docker container or composite steps."
    },
    "branding": {
     "type": "branding",
     "description": "The icon and colour of the action's badge in the Marketplace."
    }
   }
  },
  "action-inputs": {
   "looseValueType": "action-input"
  },
  "action-input": {
   "description": "One input of the action.",
   "properties": {
    "description": {
     "type": "string",
     "description": "What the input is for."
    },
    "required": {
     "type": "boolean",
     "description": "Whether the input must be given."
    },
    "default": {
     "type": "string",
     "description": "The value used when none is given."
    },
    "deprecationMessage": {
     "type": "string",
     "description": "A warning shown when the input is used."
    }
   }
  },
  "action-outputs": {
   "looseValueType": "action-output"
  },
  "action-output": {
   "description": "One output of the action.",
   "properties": {
    "description": {
     "type": "string",
     "description": "What the output holds."
    },
    "value": {
     "type": "string",
     "description": "The output's value; composite actions only."
    }
   }
  },
  "runs": {
   "properties": {
    "using": {
     "type": "runs-using",
     "description": "The runtime: `node20`, `node24`, `docker` or `composite`."
    },
    "main": {
     "type": "string",
     "description": "The JavaScript file that runs the action."
    },
    "pre": {
     "type": "string",
     "description": "A script run before `main`."
    },
    "post": {
     "type": "string",
     "description": "A script run when the job ends."
    },
    "pre-if": {
     "type": "string",
     "description": "A condition for `pre`."
    },
    "post-if": {
     "type": "string",
     "description": "A condition for `post`."
    },
    "steps": {
     "type": "composite-steps",
     "description": "The steps of a composite action."
    },
    "image": {
     "type": "string",
     "description": "The Docker image: `Dockerfile` or `docker://image`."
    },
    "entrypoint": {
     "type": "string",
     "description": "Overrides the image's entry point."
    },
    "pre-entrypoint": {
     "type": "string",
     "description": "Runs before `entrypoint`."
    },
    "post-entrypoint": {
     "type": "string",
     "description": "Runs when the job ends."
    },
    "args": {
     "type": "branch-filters",
     "description": "Arguments passed to the entry point."
    },
    "env": {
     "type": "env",
     "description": "Environment variables of the container."
    }
   }
  },
  "runs-using": {
   "oneOf": [
    "using-node20",
    "using-node24",
    "using-composite",
    "using-docker"
   ]
  },
  "using-node20": {
   "constant": "node20",
   "description": "JavaScript on Node.js 20."
  },
  "using-node24": {
   "constant": "node24",
   "description": "JavaScript on Node.js 24."
  },
  "using-composite": {
   "constant": "composite",
   "description": "Composite steps."
  },
  "using-docker": {
   "constant": "docker",
   "description": "A Docker container."
  },
  "composite-steps": {
   "description": "The steps of a composite action.",
   "itemType": "composite-step"
  },
  "composite-step": {
   "description": "One step of a composite action.",
   "properties": {
    "id": {
     "type": "string",
     "description": "An id that expressions use to refer to the step, as in `steps.<id>.outputs`."
    },
    "if": {
     "type": "string",
     "description": "A condition: the step runs only when it holds. An expression, with or without `${{ }}`."
    },
    "name": {
     "type": "string",
     "description": "The step's name, shown in the log."
    },
    "uses": {
     "type": "string",
     "description": "An action to run: `owner/repo@ref`, `owner/repo/path@ref`, `./path` or `docker://image`."
    },
    "run": {
     "type": "string",
     "description": "Commands to run in the shell."
    },
    "working-directory": {
     "type": "string",
     "description": "The folder in which the `run` commands run."
    },
    "shell": {
     "type": "shell",
     "description": "The shell that runs the `run` commands."
    },
    "with": {
     "type": "step-with",
     "description": "The inputs of the action that the step uses."
    },
    "env": {
     "type": "env",
     "description": "Environment variables of the step."
    },
    "continue-on-error": {
     "type": "boolean",
     "description": "Lets the job pass when this step fails."
    }
   }
  },
  "branding": {
   "properties": {
    "icon": {
     "type": "string",
     "description": "A Feather icon name."
    },
    "color": {
     "type": "branding-color",
     "description": "The badge's background colour."
    }
   }
  },
  "branding-color": {
   "oneOf": [
    "color-white",
    "color-black",
    "color-yellow",
    "color-blue",
    "color-green",
    "color-orange",
    "color-red",
    "color-purple",
    "color-gray-dark"
   ]
  },
  "color-white": {
   "constant": "white"
  },
  "color-black": {
   "constant": "black"
  },
  "color-yellow": {
   "constant": "yellow"
  },
  "color-blue": {
   "constant": "blue"
  },
  "color-green": {
   "constant": "green"
  },
  "color-orange": {
   "constant": "orange"
  },
  "color-red": {
   "constant": "red"
  },
  "color-purple": {
   "constant": "purple"
  },
  "color-gray-dark": {
   "constant": "gray-dark"
  }
 },
 "contexts": {
  "github": "Information about the workflow run and the event that started it.",
  "env": "The environment variables set by the workflow, the job and the step.",
  "vars": "The configuration variables of the organisation, repository and environment.",
  "job": "Information about the job that is running.",
  "jobs": "The results and outputs of the jobs of a reusable workflow; for its `outputs` only.",
  "steps": "The outcomes and outputs of the job's steps that have an `id` and ran before.",
  "runner": "Information about the runner of the job.",
  "secrets": "The secrets available to the run. Their values are masked in logs.",
  "strategy": "The matrix strategy of the job.",
  "matrix": "The matrix values of the current job.",
  "needs": "The results and outputs of the jobs that this job needs.",
  "inputs": "The inputs of a reusable or manually started workflow."
 },
 "properties": {
  "github": {
   "action": "The name of the running action, or the step's id.",
   "action_path": "The folder of the action; composite actions only.",
   "action_ref": "The ref of the running action.",
   "action_repository": "The owner and repository of the running action.",
   "actor": "The user who started the first run.",
   "actor_id": "The account id of the user who started the first run.",
   "api_url": "The address of the REST API.",
   "base_ref": "The target branch of a pull request.",
   "event": "The full payload of the event that started the run.",
   "event.inputs": "The inputs of a manually started workflow.",
   "event.pull_request": "The pull request of a pull request event.",
   "event.pull_request.number": "The pull request's number.",
   "event.pull_request.title": "The pull request's title.",
   "event.pull_request.head.ref": "The pull request's head branch.",
   "event.pull_request.base.ref": "The pull request's base branch.",
   "event.head_commit.message": "The message of the pushed head commit.",
   "event.release.tag_name": "The tag of the release.",
   "event.repository.default_branch": "The repository's default branch.",
   "event_name": "The name of the event that started the run, such as `push`.",
   "event_path": "The path of the file on the runner that holds the event payload.",
   "graphql_url": "The address of the GraphQL API.",
   "head_ref": "The source branch of a pull request.",
   "job": "The id of the current job.",
   "ref": "The fully formed ref that started the run, such as `refs/heads/main`.",
   "ref_name": "The short ref name, such as `main`.",
   "ref_protected": "Whether the ref is protected.",
   "ref_type": "`branch` or `tag`.",
   "repository": "The owner and repository name, such as `octocat/hello-world`.",
   "repository_id": "The repository's id.",
   "repository_owner": "The repository owner's name.",
   "repository_owner_id": "The repository owner's id.",
   "repositoryUrl": "The repository's Git address.",
   "retention_days": "The number of days logs and artifacts are kept.",
   "run_attempt": "The attempt number of the run, from 1.",
   "run_id": "The unique number of the run.",
   "run_number": "The run's number within the workflow, from 1.",
   "server_url": "The address of the GitHub server.",
   "sha": "The commit that started the run.",
   "token": "The `GITHUB_TOKEN` of the run; same as `secrets.GITHUB_TOKEN`.",
   "triggering_actor": "The user who started this run attempt.",
   "workflow": "The workflow's name, or its path when it has none.",
   "workflow_ref": "The ref path of the workflow file.",
   "workflow_sha": "The commit of the workflow file.",
   "workspace": "The default working folder of steps on the runner."
  },
  "job": {
   "check_run_id": "The id of the job's check run.",
   "container": "The job's container.",
   "container.id": "The container's id.",
   "container.network": "The container's network id.",
   "services": "The job's service containers.",
   "services.<service_id>.id": "The service container's id.",
   "services.<service_id>.network": "The service container's network id.",
   "services.<service_id>.ports": "The service container's exposed ports.",
   "status": "The job's current status: `success`, `failure` or `cancelled`."
  },
  "jobs": {
   "result": "The job's result: `success`, `failure`, `cancelled` or `skipped`.",
   "outputs": "The job's outputs."
  },
  "steps": {
   "outputs": "The outputs that the step set.",
   "conclusion": "The step's result after `continue-on-error`: `success`, `failure`, `cancelled` or `skipped`.",
   "outcome": "The step's result before `continue-on-error`."
  },
  "needs": {
   "result": "The needed job's result: `success`, `failure`, `cancelled` or `skipped`.",
   "outputs": "The needed job's outputs."
  },
  "runner": {
   "name": "The runner's name.",
   "os": "The runner's operating system: `Linux`, `Windows` or `macOS`.",
   "arch": "The runner's architecture: `X86`, `X64`, `ARM` or `ARM64`.",
   "temp": "A temporary folder, emptied at the start and end of each job.",
   "tool_cache": "The folder of preinstalled tools.",
   "debug": "Set to `1` when debug logging is on.",
   "environment": "`github-hosted` or `self-hosted`."
  },
  "secrets": {
   "GITHUB_TOKEN": "The token created for each run."
  },
  "strategy": {
   "fail-fast": "Whether the other matrix jobs are cancelled when one fails.",
   "job-index": "The index of the current job in the matrix, from 0.",
   "job-total": "The number of jobs in the matrix.",
   "max-parallel": "The most matrix jobs that run at the same time."
  }
 },
 "functions": {
  "contains": "`contains( search, item )`\n\nTrue when `search` contains `item`: a substring of a string, or an element of an array. Strings compare without regard to case.",
  "startsWith": "`startsWith( searchString, searchValue )`\n\nTrue when `searchString` starts with `searchValue`, without regard to case.",
  "endsWith": "`endsWith( searchString, searchValue )`\n\nTrue when `searchString` ends with `searchValue`, without regard to case.",
  "format": "`format( string, replaceValue0, replaceValue1, ..., replaceValueN )`\n\nReplaces `{0}`, `{1}` … in the string with the values. Braces are doubled to escape them.",
  "join": "`join( array, optionalSeparator )`\n\nJoins the array's values into one string, with `,` or the given separator.",
  "toJSON": "`toJSON( value )`\n\nThe value as pretty-printed JSON.",
  "fromJSON": "`fromJSON( value )`\n\nThe JSON object or value that the string holds.",
  "hashFiles": "`hashFiles( path )`\n\nThe SHA-256 hash of the files matching the patterns, relative to the workspace; empty when none matches.",
  "success": "True when no earlier step or needed job failed or was cancelled. The default condition.",
  "always": "Always true: the step runs even when the workflow is cancelled.",
  "cancelled": "True when the workflow was cancelled.",
  "failure": "True when an earlier step, or a needed job, failed."
 }
})json";
    // The view stays valid for the whole run because the literal it points to has static storage,
    // so callers may keep it without copying and call this from several threads. Its length is
    // computed at compile time up to the first null character and leaves out the terminator, so
    // the text runs exactly from the opening brace to the closing one. The ellipsis in the
    // description of format is not ASCII, so the compiler must encode ordinary string literals as
    // UTF-8 for the catalog's strings to be UTF-8 as the header states.
    return resource;
}

} // namespace tamb
